#pragma once

#include <string>
#include <vector>

#include "core/repair/database/RepairSetSummary.h"

namespace kovra {

// The repair sets `repair status` lists, in the order of the summary listing. An immutable value.
struct RepairStatusResult {
  std::vector<RepairSetSummary> Sets;

  bool operator==(const RepairStatusResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
