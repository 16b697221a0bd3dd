#pragma once

#include <optional>
#include <string>

#include "core/repair/codec/RepairSourceChunk.h"

namespace kovra {

// The state of one source chunk's file in the normal chunk store: "ok", "missing" or
// "corrupted" (compared exactly). An immutable value.
struct RepairNormalCasChunkCheck {
  RepairSourceChunk SourceChunk;
  std::string State;
  std::optional<std::string> Reason;  // absent for "ok"

  bool IsDamaged() const noexcept { return State == "missing" || State == "corrupted"; }

  bool operator==(const RepairNormalCasChunkCheck&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
