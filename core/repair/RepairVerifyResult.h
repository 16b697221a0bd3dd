#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/repair/RepairSetRow.h"

namespace kovra {

// What `repair verify` found: one line per problem. An immutable value.
struct RepairVerifyResult {
  std::optional<RepairSetRow> RepairSet;  // absent when the snapshot has no repair set
  bool Ok = false;
  std::vector<std::string> Issues;

  bool HasTarget() const noexcept { return RepairSet.has_value(); }

  bool operator==(const RepairVerifyResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
