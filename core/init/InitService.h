#pragma once

#include <stop_token>
#include <string_view>

namespace kovra {

// Lays out a new repository R = W/.kovra: its fixed folders, the default ignore file, the
// current-space file, the configuration file, the empty lock file, and the activity log.
// Stateless; any thread. A file is written only when nothing exists under its name: it is written
// and flushed under a temporary name and then renamed without replacing (SmallTextFile), so a file
// that appears meanwhile is never overwritten and no half-written file is ever left. Every failure
// propagates: OperationCanceledError when `stop` was requested before the work started,
// IoError for the file system, ArgumentError for a blank W. What was created stays in place.
class InitService {
 public:
  static void Initialize(std::string_view workspaceRoot, std::stop_token stop = {});

  // The exact default texts (CR LF line ends, no final line end).
  static const std::string_view kDefaultIgnoreText;
  static const std::string_view kDefaultConfigText;
};

}  // namespace kovra
