#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/DiffSingleFileRun.h"
#include "cli/host/ICliCommand.h"
#include "core/difftext/DiffTextOptions.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/DiffTextResult.h"

namespace kovra {

// "kovra diff-text [--space <space>] [options] <left-ref> <right-ref> [--] <path>": a unified text
// difference of one workspace-relative file between two sides, each the working folder (".") or
// a snapshot (id, unique prefix, "@N"), through DiffTextService. The text or "No differences." on
// standard output; progress, refusals and warnings on standard error.
//
// Exit codes: 0 equal or different; 2 usage errors; 4 not a workspace, or the file missing on
// either side; 1 binary, too large, too many lines and every other refusal; other failures by
// CliExitCodeClassifier (a snapshot selector that names nothing gives 4). Cancellation leaves
// the command, and the host ends the run with 130.
class DiffTextCommand final : public ICliCommand {
 public:
  struct Parsed : DiffSingleFileArgs {
    DiffTextOptions Options;
  };

  std::string_view Name() const override { return "diff-text"; }
  std::string_view Summary() const override { return "Show a unified text diff for one file."; }
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // False with the error line ("Error: ...") on bad arguments.
  static bool TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                           std::string& error);
  // "512M", "2g", "0": bytes, or the refusal sentence (without "Error: ").
  static std::optional<std::int64_t> TryParseSize(const std::string& text, std::string& error);
  static std::string FormatProgress(const DiffTextProgress& progress);
  // Writes the text or "No differences." on standard output and the warnings on standard error;
  // a refusal of the service is written with its exit code.
  static int WriteResult(const DiffTextResult& result);
};

}  // namespace kovra
