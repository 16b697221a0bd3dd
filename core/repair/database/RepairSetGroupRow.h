#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One RepairSetGroup row of repair.db: a group that a repair set uses. An immutable value.
struct RepairSetGroupRow {
  std::int64_t RepairSetId = 0;
  std::int64_t GroupId = 0;

  bool operator==(const RepairSetGroupRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
