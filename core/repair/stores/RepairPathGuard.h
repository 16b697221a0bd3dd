#pragma once

#include <string_view>

namespace kovra {

// The check that a path a repair operation is about to write lies inside the folder it owns
// (a run's backup or temporary folder). Stateless; safe from any thread.
class RepairPathGuard {
 public:
  // Returns when the absolute form of `path` ("." and ".." resolved as text, links not followed)
  // lies strictly below `directory` (given with or without a trailing "/"); otherwise
  // AccessDeniedError "<message>: <absolute path>".
  static void EnsureInsideDirectory(std::string_view path, std::string_view directory,
                                    std::string_view message);
};

}  // namespace kovra
