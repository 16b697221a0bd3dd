#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ICliCommand.h"
#include "cli/ProgressReporter.h"
#include "core/cas/save/SaveProgress.h"

namespace kovra {

// `kovra save`: creates one snapshot of the current workspace in a space. It parses the
// arguments, checks the workspace, the space and the kinds of the scopes, clamps the parallelism,
// and hands one SaveRequest to the SaveEngine, which does the save and, on failure or
// cancellation, removes everything the save made. This command shows the progress line on
// standard error and, once the snapshot is complete, the skip summary and the result block on
// standard output, then the cache warning, if any, on standard error.
//
// Exit codes: 0, 1, 2 (arguments, a --dir that is a file, a --file that is a folder), 4 (not a
// workspace, missing space, not-found failures), 5 (blocked for safety), 130 (canceled).
class SaveCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "save"; }
  std::string_view Summary() const override { return "Create a snapshot in the current workspace."; }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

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
  // The usage error for a --dir that is not a folder or a --file that is one; none when every
  // scope that exists has the kind its option says.
  static std::optional<std::string> ScopeKindError(const std::string& workspaceRoot,
                                                   const Options& options);
};

}  // namespace kovra
