#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace kovra {

// The mount points below a walk root, as logical paths relative to it, read from
// /proc/self/mountinfo once per walk. Best effort: lines that cannot be read are skipped and an
// unreadable file gives what was gathered so far. Stateless; any thread.
class MountPointTable {
 public:
  static std::unordered_set<std::string> BuildUnderRoot(std::string_view root);
  // As above, reading a file in the mountinfo format at `mountInfoPath`.
  static std::unordered_set<std::string> BuildUnderRoot(std::string_view root,
                                                        const std::string& mountInfoPath);
  // Turns each "\" and three octal digits of a mountinfo field into that byte.
  static std::string Unescape(std::string_view field);
};

}  // namespace kovra
