#pragma once

#include "cli/host/ICliCommand.h"
#include "core/gc/GcReport.h"

namespace kovra {

struct GcOptions;

// "kovra gc [--dry-run] [--vacuum] [--parallel <N>] [--no-cas] [--no-db]": one garbage
// collection of the current directory's repository, progress on standard error, the report on
// standard output. Exit codes: 0 done, 1 the run failed (refusals included), 2 usage error,
// 4 not a workspace, 130 cancelled. The host holds the repository lock.
class GcCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "gc"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // The report block exactly as printed, every line ended by "\n".
  static std::string FormatReport(const GcReport& report, const GcOptions& options);
  // A duration as [-][d.]hh:mm:ss[.fffffff].
  static std::string FormatElapsed(std::chrono::nanoseconds elapsed);
};

}  // namespace kovra
