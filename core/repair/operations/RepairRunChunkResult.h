#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The outcome of `repair run` for one damaged chunk file. An immutable value.
struct RepairRunChunkResult {
  std::string SourceChunkHash;
  std::int32_t SourceChunkLength = 0;
  std::string OldState;  // "missing" or "corrupted"
  bool Recoverable = false;
  bool Repaired = false;
  std::optional<std::string> Reason;  // "repaired", or why not

  bool operator==(const RepairRunChunkResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
