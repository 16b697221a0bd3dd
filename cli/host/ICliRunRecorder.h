#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// One finished run of kovra, as the host hands it to the recorder.
struct CliRunRecord {
  std::string workspaceRoot;       // the workspace that holds the current directory
  std::vector<std::string> args;   // the process arguments without the program name
  std::int64_t startTicks = 0;     // UtcTicks
  std::int64_t endTicks = 0;
  int exitCode = 0;
  std::string result;              // "success", "canceled", "fatal" or "failed"
  std::optional<std::string> errorMessage;
};

// Records finished runs (the activity log). The host calls TryRecord once per run on the main
// thread, after the command has ended and the repository lock has been released, and only when the
// current directory lies in a workspace. The recorder decides whether recording is switched on;
// it must not throw, and nothing it does changes the exit code.
class ICliRunRecorder {
 public:
  virtual ~ICliRunRecorder() = default;
  virtual void TryRecord(const CliRunRecord& run) noexcept = 0;
};

}  // namespace kovra
