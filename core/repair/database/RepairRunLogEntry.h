#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One line of the repair log: a chunk file that a repair run rebuilt. An immutable value.
struct RepairRunLogEntry {
  std::int64_t RepairSetId = 0;
  std::string SourceSnapshotId;
  std::string SourceChunkHash;  // hexadecimal
  std::int32_t SourceChunkLength = 0;
  std::string OldState;
  std::string Status;
  std::optional<std::string> Reason;  // a blank reason is stored as NULL
  std::int64_t RepairedAt = 0;        // UtcTicks

  bool operator==(const RepairRunLogEntry&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
