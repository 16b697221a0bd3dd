#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "cli/progress/ProgressReporter.h"
#include "core/save/SaveProgress.h"

namespace kovra {

// `kovra save`: creates one snapshot of the current workspace in a space. It parses the
// arguments, checks the workspace, the space and the kinds of the scopes, clamps the parallelism,
// and hands one SaveRequest to the SaveEngine, which does the save and, on failure or
// cancellation, removes everything the save made. This command shows the progress line on
// standard error and, once the snapshot is complete, the skip summary and the result block on
// standard output, then the cache warning, if any, on standard error. `kovra autosave` runs the
// same flow after its own parsing (RunParsed).
//
// Exit codes: 0, 1, 2 (arguments, a --dir that is a file, a --file that is a folder), 4 (not a
// workspace, missing space, not-found failures), 5 (blocked for safety), 130 (canceled).
class SaveCommand final : public ICliCommand {
 public:
  struct Options {
    bool Full = false;
    std::optional<std::string> Space;
    std::optional<int> Parallel;
    std::vector<std::string> Dirs;
    std::vector<std::string> Files;
    std::optional<std::string> Base;
    std::optional<std::string> Message;
    // Keep nothing and print "No changes since <id>." when the tree equals the space's newest.
    bool SkipWhenUnchanged = false;
  };

  std::string_view Name() const override { return "save"; }
  std::string_view Summary() const override { return "Create a snapshot in the current workspace."; }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // Everything `kovra save` does after parsing, for every command that saves the workspace: the
  // workspace, space and scope checks, the parallelism, the engine and the output. `usage` is
  // the calling command's usage text, shown after a usage error. Returns the exit code.
  static int RunParsed(const Options& options, std::string_view usage, std::stop_token stop);

  // The reporter of a save's progress on standard error.
  static std::unique_ptr<ProgressReporter<SaveProgress>> CreateSaveCompactProgressReporter(
      bool scoped);

 private:
  // Fills `options`; on a usage error prints it with the usage text and returns false.
  bool ParseArguments(const std::vector<std::string>& args, Options& options) const;
  static int UsageError(std::string_view usage, const std::string& line);
  // The usage error for a --dir that is not a folder or a --file that is one; none when every
  // scope that exists has the kind its option says.
  static std::optional<std::string> ScopeKindError(const std::string& workspaceRoot,
                                                   const Options& options);
};

}  // namespace kovra
