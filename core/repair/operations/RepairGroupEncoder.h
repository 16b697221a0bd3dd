#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "core/repair/codec/RdpRepairPlanGroup.h"

namespace kovra {

class CompressedCasObjectStore;

// Computes the parity shards of new repair groups one after another over their members' chunk
// files as stored (virtual zeros and absent slots count as zeros). The member files and the
// shards live in buffers kept from group to group, so a run of large groups does not allocate
// (and fault in) fresh memory for each; only one group is held at a time.
//
// One thread at a time; the store must outlive the encoder. InvalidDataError "Normal CAS
// compressed length mismatch for <id>: expected=<n>, actual=<m>." when a chunk file's size
// changed since planning, InvalidDataError for a member index outside the variant's data slots;
// load errors pass through; OperationCanceledError before each member.
class RepairGroupEncoder {
 public:
  explicit RepairGroupEncoder(const CompressedCasObjectStore& store) : store_(store) {}

  // P and Q of `group`, valid until the next call of Encode or the encoder's end.
  std::array<std::span<const std::uint8_t>, 2> Encode(const RdpRepairPlanGroup& group,
                                                      std::stop_token stop = {});

 private:
  const CompressedCasObjectStore& store_;
  std::vector<std::vector<std::uint8_t>> slots_;  // grown to the largest member met, per slot
  std::array<std::vector<std::uint8_t>, 2> parity_;
};

}  // namespace kovra
