#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands/DiffSingleFileRun.h"
#include "cli/host/ICliCommand.h"
#include "core/difftext/DiffFileProgress.h"
#include "core/difftext/DiffFileResult.h"

namespace kovra {

// "kovra diff-file [--space <space>] <left-ref> <right-ref> [--] <path>": whether one
// workspace-relative file is the same on two sides (size and BLAKE3 content hash), each the
// working folder (".") or a snapshot (id, unique prefix, "@N"), through DiffFileService. The
// result block on standard output; progress and refusals on standard error.
//
// Exit codes: 0 same or different; 2 usage errors; 4 not a workspace, or the file missing on
// either side; 1 every other refusal; other failures by CliExitCodeClassifier (a snapshot
// selector that names nothing gives 4). Cancellation leaves the command, and the host ends the
// run with 130.
class DiffFileCommand final : public ICliCommand {
 public:
  using Parsed = DiffSingleFileArgs;

  std::string_view Name() const override { return "diff-file"; }
  std::string_view Summary() const override { return "Check one file by size and content hash."; }
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // False with the error line ("Error: ...") on bad arguments.
  static bool TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                           std::string& error);
  static std::string FormatProgress(const DiffFileProgress& progress);
  // The result block of a success, every line ended by "\n".
  static std::string FormatResult(const DiffFileResult& result);
};

}  // namespace kovra
