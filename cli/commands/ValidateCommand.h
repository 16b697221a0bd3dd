#pragma once

#include <string>

#include "cli/host/ICliCommand.h"
#include "core/validate/ValidateServiceResult.h"

namespace kovra {

// "kovra validate [--space <space>] [--parallel <N>] [--path <relPath>]... [--dir <relDir>]...
// <selector>": rebuilds the files of one CAS snapshot, or of the given files and directories, from
// their chunk files and compares each BLAKE3 hash with the recorded one. Progress on standard
// error, the report on standard output, followed by a "Snapshots   : FAILED" block naming every
// complete snapshot of the space whose folder is gone. Exit codes: 0 every selected file matched,
// 1 a failure (not a CAS snapshot, a malformed "@N", an ambiguous prefix, a worker thread that
// could not start), 2 usage error, 4 not a workspace / no manifest.db / no chunk store / snapshot
// not found / a given --path or --dir that matches no file (and nothing was damaged), 6 damage
// found (a snapshot folder gone included) or the validation could not be carried out, 130
// cancelled. Writes nothing to the repository.
class ValidateCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "validate"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  struct ReportHeader {
    std::string Space;
    std::string SnapshotId;
    std::string ManifestPath;
    std::string Version;
    std::string SnapshotRoot;
    bool IsWindows = false;
    int Parallel = 1;
  };
  // The report block exactly as printed, every line ended by "\n".
  static std::string FormatReport(const ReportHeader& header, const ValidateServiceResult& result);
  // 0 when OK, 6 when a file failed or the run was fatal, else 4 for unmatched selections.
  static int ExitCodeOf(const ValidateServiceResult& result);

};

}  // namespace kovra
