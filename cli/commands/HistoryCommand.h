#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "core/history/HistoryItem.h"

namespace kovra {

// "kovra history [list|show|resolve]": lists the snapshots of a space (or of all spaces, grouped
// by space), shows one snapshot or resolves a selector to its full id, as text or compact JSON.
// Selectors ("@N", id, unique prefix) are resolved here against HistoryService's ordered ids;
// the service only receives full ids. Exit codes: 0 success, 2 usage, 4 not a workspace or not
// found, 1 any other failure.
class HistoryCommand final : public ICliCommand {
 public:
  struct GroupRow {
    HistoryItem Item;
    std::int32_t Index = 0;
  };
  struct GroupedSpace {
    std::string Space;
    std::vector<GroupRow> Rows;
    std::optional<std::int64_t> NewestCreatedUtcTicks;
  };

  std::string_view Name() const override { return "history"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool OnlyReads(const std::vector<std::string>&) const override { return true; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // Groups by space (ASCII case ignored); within a group newest CreatedUtc first (none last),
  // then id descending, at most `limit`; groups with newer snapshots first, then by name.
  static std::vector<GroupedSpace> BuildGrouped(const std::vector<HistoryItem>& items,
                                                std::optional<std::int32_t> limit);
};

}  // namespace kovra
