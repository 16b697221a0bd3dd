#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "core/diff/DiffOptions.h"
#include "core/diff/DiffResult.h"

namespace kovra {

// "kovra diff [<space>] <left> <right> [options]": compares two snapshots, or a snapshot and the
// working folder ("."), over the whole tree and prints counts and path lists as text or, with
// --json, as the report the desktop program reads (DiffJsonReport). Two snapshots of one
// repository go through the fast tree walk (DiffSnapshotFastComparer) when it can answer the
// request; everything else through the general pipeline (DiffService). Progress on standard
// error; temporary files under R/tmp, gone when the command returns.
//
// Exit codes: 0 whether or not the sides differ; 2 usage errors; 4 not a workspace, and failures
// whose message names something not found (classified by CliExitCodeClassifier); 1 any other
// failure, two working folders, and cancellation ("Error: The operation was canceled."); the
// shared selector's own codes for "@N", ids and prefixes (CliExitCodeClassifier).
class DiffCommand final : public ICliCommand {
 public:
  struct Parsed {
    std::vector<std::string> Positionals;
    bool Json = false;
    bool NoList = false;
    std::int32_t Limit = 200;
    std::optional<std::string> Prefix;
    bool Detail = false;
    std::optional<std::string> LeftSpace;
    std::optional<std::string> RightSpace;
  };

  enum class ResolvedKind { Snapshot, WorkingFolder };

  struct ResolvedInput {
    ResolvedKind Kind = ResolvedKind::Snapshot;
    std::string ManifestDbPath;  // empty for the working folder
    std::string SnapshotId;
    std::int64_t SnapshotSeq = 0;
    bool CaseSensitive = false;
  };

  std::string_view Name() const override { return "diff"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  std::size_t HeapPad() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // False with the error line (e.g. "Error: --limit must be an integer.") on bad arguments.
  static bool TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                           std::string& error);
  // ".", "./" or ".\" after white space is trimmed.
  static bool IsDotToken(std::string_view token);
  // Both sides snapshots of one manifest.db and a request the fast walk answers exactly.
  static bool CanUseFastSnapshotDiff(const DiffOptions& options, const ResolvedInput& left,
                                     const ResolvedInput& right);
  // Resolves a snapshot token ("@N", id, prefix) of `space` with the resolver the single-file
  // comparisons use; the working folder for a dot token. A token that names an entry of the
  // workspace is refused first, with exit code 4.
  static ResolvedInput ResolveInput(const std::string& workspaceRoot, const std::string& space,
                                    const std::string& token, std::stop_token stop);
  // The text result block, every line ended by "\n".
  static void WriteText(std::FILE* out, const std::string& leftSpace,
                        const std::string& rightSpace, const std::string& leftToken,
                        const std::string& rightToken, const DiffOptions& options,
                        DiffResult& result);
};

}  // namespace kovra
