#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ICliCommand.h"
#include "cli/ProgressReporter.h"
#include "core/cas/save/SaveProgress.h"

namespace kovra {

// `kovra save`: creates one snapshot of the current workspace in a space. Checks the workspace
// and the space, creates the snapshot folder with its note.md, opens the file-metadata cache
// (staged), the chunk store and manifest.db with a snapshot writer, and runs SaveService. After
// the snapshot is complete it commits the staged cache (a failure there only warns), closes the
// progress line and prints the result block.
//
// On failure or cancellation, in this order: the service deletes the chunk files it created; the
// writer is disposed, which removes the pending snapshot's rows; manifest.db is closed; the
// snapshot folder is deleted; "Canceled." (130) or "Error:" and the message are printed; the
// staged cache entries are dropped. Exit codes: 0, 1, 2 (arguments), 4 (not a workspace, missing
// space, not-found failures), 5 (blocked for safety), 130.
class SaveCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "save"; }
  std::string_view Summary() const override { return "Create a snapshot in the current workspace."; }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  static constexpr const char* kVersion = "cas:1";
  static constexpr int kMinChunkSize = 32768;
  static constexpr int kAverageChunkSize = 4194304;
  static constexpr int kMaxChunkSize = 8388608;

  // The reporter of a save's progress on standard error.
  static std::unique_ptr<ProgressReporter<SaveProgress>> CreateSaveCompactProgressReporter(
      bool scoped);

 private:
  struct Options {
    bool Full = false;
    std::optional<std::string> Space;
    std::optional<int> Parallel;
    std::vector<std::string> Dirs;
    std::vector<std::string> Files;
    std::optional<std::string> Base;
    std::optional<std::string> Message;
  };

  // Fills `options`; on a usage error prints it with the usage text and returns false.
  bool ParseArguments(const std::vector<std::string>& args, Options& options) const;
  int UsageError(const std::string& line) const;
};

}  // namespace kovra
