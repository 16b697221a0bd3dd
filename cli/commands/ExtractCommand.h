#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "cli/progress/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/extract/ExtractProgress.h"

namespace kovra {

// `kovra extract`: copies a snapshot, or selected files and folders of it, into an output folder
// that is empty or new and lies outside the repository (compared after resolving links). Runs
// ExtractService with a progress line on standard error and prints the result block on standard
// output. The files are written into a staging folder that takes the output's place only when
// complete (ExtractOutputStaging); when the run fails or is cancelled, what it wrote is removed
// without following links, with as many threads as wrote it, on a progress line of its own. Exit codes: 0; 1 (non-empty output, run failures);
// 2 (arguments); 4 (not a workspace, missing store or snapshot); 5 (output under .kovra or a
// stored path blocked for safety); 130 (cancelled).
class ExtractCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "extract"; }
  std::string_view Summary() const override {
    return "Extract a compact snapshot into an external output directory.";
  }
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // The extract progress line: at most one line per 200 ms until the run is complete, whose
  // line FlushCompletedLine writes. Thread-safe (one lock); never throws.
  class ProgressTracker final : public IProgressSink<ExtractProgress> {
   public:
    ProgressTracker(std::ostream& out, bool redirected) : line_(out, redirected) {}
    void Report(const ExtractProgress& value) override;
    void FlushCompletedLine();
    // The clean-up's line after a failed or cancelled run, "Removing extracted files: N of M",
    // drawn as the extract line is; `completed` ends it.
    void ReportRemoval(std::int64_t removed, std::int64_t total, bool completed);
    ExtractProgress Last();

    static std::string FormatLine(const ExtractProgress& value, bool completed);

   private:
    static constexpr std::int64_t kLineIntervalMs = 200;

    std::mutex lock_;
    ProgressLineWriter line_;
    ProgressThrottle throttle_{kLineIntervalMs};
    ExtractProgress last_;
  };

 private:
  struct Options {
    std::optional<std::string> Space;
    std::optional<std::string> Output;
    std::optional<int> Parallel;
    std::optional<std::string> Selector;
    std::vector<std::string> Positional;
    std::vector<std::string> Files;
    std::vector<std::string> Dirs;
  };

  // Fills `options`, or prints the usage error and returns its exit code.
  std::optional<int> Parse(const std::vector<std::string>& args, Options& options) const;
  int UsageError(std::initializer_list<std::string_view> lines, bool withUsage = true) const;
};

}  // namespace kovra
