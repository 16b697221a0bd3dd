#pragma once

#include <string>

namespace kovra {

// A chunk file of the normal store that `repair verify` found missing or corrupted, and whether
// the repair data can rebuild it. An immutable value.
struct RepairVerifyDamagedChunk {
  std::string ChunkHash;
  std::string State;   // "missing" or "corrupted"
  std::string Reason;  // what is wrong with the file
  // The chunk is covered by the set and its group has lost no more files and shards than its
  // parity covers, so `kovra repair run` can rebuild it.
  bool Rebuildable = false;

  bool operator==(const RepairVerifyDamagedChunk&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
