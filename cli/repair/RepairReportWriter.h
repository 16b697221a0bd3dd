#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/operations/RepairClearResult.h"
#include "core/repair/operations/RepairEstimateResult.h"
#include "core/repair/operations/RepairPrepareResult.h"
#include "core/repair/operations/RepairPruneResult.h"
#include "core/repair/operations/RepairRunResult.h"
#include "core/repair/operations/RepairStatusResult.h"
#include "core/repair/operations/RepairVerifyResult.h"

namespace kovra {

// The result blocks `kovra repair` prints on standard output, each returned whole with every line
// ended by "\n". They are an output contract: the desktop program reads the estimate, dry-run
// and run blocks line by line, so labels, their order, indentation and blank lines must not
// change. Counts are plain decimal, sizes SizeFormatter::FormatBytes, ratios FormatRatio. Pure;
// any thread.
class RepairReportWriter {
 public:
  // `workers` is the clean check's effective worker count. A clean source gets the plan block;
  // a dirty one the samples and "repair estimate aborted.".
  static std::string FormatEstimate(const RepairEstimateResult& result, int workers);
  // Strategy, plan counts and estimated sizes, starting with a blank line.
  static std::string FormatPlan(const RdpRepairPlan& plan);
  static std::string FormatPrepare(const RepairPrepareResult& result, int workers);
  // One heading per space and snapshot, one group of lines per set.
  static std::string FormatStatus(const RepairStatusResult& result);

  // "RepairSet not found." without a set; else the set's identity and "OK" or "repair layer
  // broken." with one "  - <issue>" line per issue.
  static std::string FormatVerify(const RepairVerifyResult& result);
  // The same block for a dry run and a run: identity, the four counters (no "Repaired:" line for
  // a dry run), then the recoverable and the unrecoverable chunks, at most 50 lines each.
  static std::string FormatRun(const RepairRunResult& result);
  static std::string FormatPrune(const RepairPruneResult& result);
  static std::string FormatClear(const RepairClearResult& result);

  // "n/a" for a denominator below 1, else the quotient as a percentage with two decimals
  // ("25.00 %").
  static std::string FormatRatio(std::int64_t numerator, std::int64_t denominator);
  // Nothing for an empty list; else "<label>:" and one "  - <entry>" line per entry.
  static std::string FormatSamples(std::string_view label, const std::vector<std::string>& samples);
};

}  // namespace kovra
