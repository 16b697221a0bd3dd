#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/repair/codec/RdpLayout.h"
#include "core/repair/codec/RdpRecoverResult.h"
#include "core/repair/codec/RdpVariant.h"

namespace kovra {

// The two parity shards of a repair group and the rebuilding of up to two lost shards.
//
// P is the XOR of the data slots. Q is the sum over slots k of x^k times slot k in GF(2^w), with
// a shard read as w segments (segment i holding the coefficient of x^i of every bit position):
// multiplying by a field constant is a fixed pattern of whole-segment XORs. Shards written once
// are decoded by later runs, so the arithmetic is exact and must never change.
//
// Immutable after construction: one codec may serve any number of threads. Every call allocates
// its own buffers and holds the whole group in memory. Argument faults are ArgumentError (or
// ArgumentOutOfRangeError) naming the parameter; unrecoverable losses are InvalidOperationError.
// The codec cannot tell a damaged surviving shard: that yields a wrong rebuilt slot, so callers
// check what they rebuild.
class RdpCodec {
 public:
  // One linear equation over the lost segments: the XOR of the lost segments named by `Mask`
  // (bit u = unknown u) equals the XOR of the known segments named by `Sources`.
  struct Equation {
    std::uint64_t Mask = 0;
    std::uint64_t Sources = 0;
  };

  // ArgumentError (parameter "variant") unless the variant has exactly two parity shards and at
  // most 2^w - 1 data slots; ArgumentOutOfRangeError (parameter "bits") unless w is 2, 3 or 4.
  explicit RdpCodec(const RdpVariant& variant);

  const RdpVariant& Variant() const noexcept { return variant_; }

  // P and Q of `dataShards` (one entry per data slot, each at most ShardSize bytes; a shorter or
  // empty slot counts as padded with zeros). Returns two new shards of ShardSize bytes.
  std::array<std::vector<std::uint8_t>, 2> Encode(
      std::span<const std::span<const std::uint8_t>> dataShards, const RdpLayout& layout) const;
  // Encode into `parity`, whose two vectors are resized to ShardSize and overwritten: a caller
  // that encodes group after group keeps its memory instead of allocating fresh pages each time.
  void EncodeInto(std::span<const std::span<const std::uint8_t>> dataShards,
                  const RdpLayout& layout, std::array<std::vector<std::uint8_t>, 2>& parity) const;

  // Rebuilds the absent entries. The shards are taken by value: move them in to avoid copies.
  // Present shards must be exactly ShardSize bytes (data slots already padded). Parity shards
  // that were supplied come back as supplied. InvalidOperationError "RDP group has more missing
  // shards than repair parity can recover." when more than two are absent, before any work.
  RdpRecoverResult Recover(std::vector<std::optional<std::vector<std::uint8_t>>> dataShards,
                           std::vector<std::optional<std::vector<std::uint8_t>>> parityShards,
                           const RdpLayout& layout) const;

  // a times b in this codec's field (shift and add, reduced by the field polynomial).
  std::uint32_t GfMultiply(std::uint32_t a, std::uint32_t b) const noexcept;

  // Gauss-Jordan elimination over GF(2): for each unknown 0..unknownCount-1, the known segments
  // whose XOR is its value. Equations with an empty Mask are ignored. InvalidOperationError
  // "Too many unknown RDP blocks for the current bit-mask solver." above 63 unknowns and "RDP
  // recovery equations are underdetermined." when some unknown is not fixed.
  static std::vector<std::uint64_t> SolveBinarySystem(std::vector<Equation> equations,
                                                      int unknownCount);

 private:
  void ValidateLayout(const RdpLayout& layout) const;
  // Bit j of x^k * x^i: which Q segments segment i of slot k enters.
  std::uint32_t QMask(int slot, int segment) const noexcept;
  void EncodeChecked(std::span<const std::span<const std::uint8_t>> dataShards,
                     const RdpLayout& layout,
                     std::array<std::vector<std::uint8_t>, 2>& parity) const;
  void RecoverMissingData(std::vector<std::vector<std::uint8_t>>& data,
                          const std::vector<int>& missing,
                          const std::vector<std::vector<std::uint8_t>>& parity,
                          const std::array<bool, 2>& parityPresent, const RdpLayout& layout) const;

  RdpVariant variant_;
  std::uint32_t polynomial_ = 0;
};

}  // namespace kovra
