#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "core/history/HistoryItem.h"

namespace kovra {

// "kovra delete <selector> [--space <s>]" and "kovra delete --keep <N|Nd> [--space <s>]
// [--dry-run]": deletes one snapshot, or all but the newest N (or those older than N x 24 hours)
// of a space, each through SnapshotDeleteService (folder to R/tmp/trash, row to
// snapshot_tombstones; chunk files untouched). Keep candidates are what history lists. Results go
// to standard output, progress and errors to standard error. Exit codes: 0 done (also dry runs),
// 1 a deletion failed or an invalid space name, 2 usage, 4 not a workspace or not found,
// 130 canceled.
class DeleteCommand final : public ICliCommand {
 public:
  struct KeepPolicy {
    bool Days = false;
    std::int32_t Value = 0;
  };

  std::string_view Name() const override { return "delete"; }
  std::string_view Summary() const override;
  // CR LF line ends, no line end after the last line.
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // "30d"/"30D" (days) or "50" (count), blanks around allowed; false with `error` otherwise.
  static bool TryParseKeepPolicy(std::string_view text, KeepPolicy& policy, std::string& error);
  // Digits only, fits 32 bits, above 0.
  static bool TryParsePositiveInt(std::string_view text, std::int32_t& value);
  // Items newest first. Days: those created before now - N x 24 h (items without a time stay and
  // are counted in `unknownTime`); count: all after the first N. Keeps the items' order.
  static std::vector<HistoryItem> ResolveKeepTargets(const std::vector<HistoryItem>& items,
                                                     const KeepPolicy& policy,
                                                     std::int64_t nowTicks,
                                                     std::optional<std::int64_t>& cutoffTicks,
                                                     int& unknownTime);
};

}  // namespace kovra
