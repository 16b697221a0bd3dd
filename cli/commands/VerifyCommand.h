#pragma once

#include <string>

#include "cli/host/ICliCommand.h"
#include "core/verify/ManifestDbVerifyResult.h"

namespace kovra {

// "kovra verify [--space <space>] [--parallel <N>] <selector>": checks one snapshot's records in
// manifest.db, the presence of its chunk files and its tripwire, draws progress on standard error
// and prints the report on standard output. A complete snapshot of the space whose folder is gone
// is an error line of the report too. Exit codes: 0 OK (tripwire warnings allowed), 1 a failure
// (a malformed "@N" selector or a thread that could not start included), 2 usage error, 4 not a
// workspace / no manifest.db / snapshot not found, 5 blocked for safety, 6 damage found, 130
// cancelled. Writes nothing to the repository.
class VerifyCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "verify"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // What the report needs besides the result.
  struct ReportHeader {
    std::string Space;
    std::string SnapshotId;
    std::string ManifestPath;
    std::string CasRoot;
    int Parallel = 1;
  };
  // The report block exactly as printed, every line ended by "\n".
  static std::string FormatReport(const ReportHeader& header, const ManifestDbVerifyResult& result);
};

}  // namespace kovra
