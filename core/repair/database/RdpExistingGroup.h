#pragma once

#include <string>
#include <vector>

#include "core/repair/database/RepairGroupMemberRow.h"
#include "core/repair/database/RepairGroupRdpRow.h"
#include "core/repair/database/RepairShardRow.h"

namespace kovra {

// A complete group loaded from repair.db, offered to the planner for reuse. An immutable value.
struct RdpExistingGroup {
  RepairGroupRdpRow Group;
  std::vector<RepairGroupMemberRow> Members;
  std::vector<RepairShardRow> Shards;

  bool operator==(const RdpExistingGroup&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
