// Throughput of the parity codec on one core, on members of 8 MiB (a group of large chunk
// files), against a plain XOR of the same members into one buffer: the limit, since the codec
// must at least read every member once. Bytes counted are the group's data bytes.
//   ./RepairCodecBench --benchmark_filter='Xor|Encode|Recover'
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "core/repair/codec/RdpCodec.h"

namespace {

using kovra::RdpCodec;
using kovra::RdpLayout;
using kovra::RdpVariant;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMemberSize = 8u << 20;

const std::vector<Bytes>& Members() {
  static const std::vector<Bytes> members = [] {
    std::vector<Bytes> out(10, Bytes(kMemberSize));
    std::mt19937_64 random(11);
    for (auto& member : out) {
      for (std::size_t at = 0; at < member.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(member.data() + at, &word, 8);
      }
    }
    return out;
  }();
  return members;
}

const RdpVariant& VariantOf(const benchmark::State& state) {
  return RdpVariant::All()[static_cast<std::size_t>(state.range(0))];
}

std::vector<std::span<const std::uint8_t>> Slots(const RdpVariant& variant) {
  const auto& members = Members();
  return {members.begin(), members.begin() + variant.DataShardCount};
}

// The limit: XOR every member into one buffer, word by word, as a plain loop the compiler
// vectorises.
void BM_PlainXor(benchmark::State& state) {
  const RdpVariant& variant = VariantOf(state);
  const auto slots = Slots(variant);
  Bytes parity(kMemberSize);
  for (auto _ : state) {
    std::memset(parity.data(), 0, parity.size());
    for (const auto& slot : slots) {
      auto* out = reinterpret_cast<std::uint64_t*>(parity.data());
      const auto* in = reinterpret_cast<const std::uint64_t*>(slot.data());
      for (std::size_t i = 0; i < kMemberSize / 8; ++i) out[i] ^= in[i];
    }
    benchmark::DoNotOptimize(parity.data());
  }
  state.SetBytesProcessed(state.iterations() * variant.DataShardCount * kMemberSize);
  state.SetLabel(variant.Kind);
}

void BM_Encode(benchmark::State& state) {
  const RdpVariant& variant = VariantOf(state);
  const RdpCodec codec(variant);
  const auto layout = RdpLayout::Create(variant, kMemberSize);
  const auto slots = Slots(variant);
  for (auto _ : state) benchmark::DoNotOptimize(codec.Encode(slots, layout));
  state.SetBytesProcessed(state.iterations() * variant.DataShardCount * kMemberSize);
  state.SetLabel(variant.Kind);
}

// Rebuilds `lostData` data slots (and, with one lost slot, Q as well: the harder case of a slot
// solved from P while Q is re-encoded). The inputs are built outside the timing; the copy of the
// surviving shards into the result is part of Recover's work and is timed.
void Recover(benchmark::State& state, int lostData) {
  const RdpVariant& variant = VariantOf(state);
  const RdpCodec codec(variant);
  const auto layout = RdpLayout::Create(variant, kMemberSize);
  const auto parity = codec.Encode(Slots(variant), layout);
  // Members as the repair run hands them over: zero-filled to the shard size.
  std::vector<Bytes> members(Members().begin(), Members().begin() + variant.DataShardCount);
  for (auto& member : members) member.resize(static_cast<std::size_t>(layout.ShardSize));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::optional<Bytes>> data;
    for (int k = 0; k < variant.DataShardCount; ++k) {
      data.push_back(k < lostData ? std::nullopt : std::optional<Bytes>(members[k]));
    }
    std::vector<std::optional<Bytes>> parityIn = {parity[0], std::nullopt};
    if (lostData == 2) parityIn[1] = parity[1];
    state.ResumeTiming();
    benchmark::DoNotOptimize(codec.Recover(std::move(data), std::move(parityIn), layout));
  }
  state.SetBytesProcessed(state.iterations() * variant.DataShardCount * kMemberSize);
  state.SetLabel(variant.Kind);
}

void BM_RecoverOneDataAndQ(benchmark::State& state) { Recover(state, 1); }
void BM_RecoverTwoData(benchmark::State& state) { Recover(state, 2); }

// Arguments index RdpVariant::All(): rdp_10_2, rdp_6_2, rdp_4_2, rdp_2_2.
BENCHMARK(BM_PlainXor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverOneDataAndQ)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverTwoData)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
