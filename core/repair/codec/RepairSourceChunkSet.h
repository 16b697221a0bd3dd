#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/codec/RepairSourceChunk.h"

namespace kovra {

// The chunk files of one snapshot: each chunk id once, in ascending ordinal order of
// SourceChunkHash. An immutable value.
struct RepairSourceChunkSet {
  RepairSnapshotRef Snapshot;
  std::vector<RepairSourceChunk> Chunks;
  std::int64_t SourceTotalBytes = 0;  // sum of SourceChunkLength over Chunks

  bool operator==(const RepairSourceChunkSet&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
