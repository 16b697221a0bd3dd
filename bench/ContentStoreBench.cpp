// Throughput of the content path of a save: BLAKE3, the chunker, and chunk + hash + compress +
// store. Compare with the tools on the same bytes:
//   KOVRA_BENCH_FILE=/path/1GiB ./ContentStoreBench   (adds whole-file hashing of that file)
//   time b3sum --num-threads 1 /path/1GiB ; time zstd -4 -c /path/1GiB > /dev/null
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/cas/FastCdcChunker.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/ZstdFrames.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/MemoryReadStream.h"
#include "core/common/fs/FileReadStream.h"
#include "core/save/SaveParameters.h"

namespace {

using kovra::Blake3HashCalculator;
using kovra::FastCdcChunker;
using kovra::MemoryReadStream;
using kovra::SaveParameters;
using kovra::ZstdCasChunkStore;

// Half random bytes, half text-like runs, so compression has something to do as with real files.
const std::vector<std::uint8_t>& Corpus() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(256u << 20);
    std::mt19937_64 random(42);
    const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "kovra ", "{\"x\": 1}, "};
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t run = std::min<std::size_t>(out.size() - at, 4096 + random() % 65536);
      if (random() % 2 == 0) {
        for (std::size_t i = 0; i < run; ++i) out[at + i] = static_cast<std::uint8_t>(random());
      } else {
        for (std::size_t i = 0; i < run;) {
          const std::string& word = words[random() % 6];
          for (char c : word) {
            if (i < run) out[at + i++] = static_cast<std::uint8_t>(c);
          }
        }
      }
      at += run;
    }
    return out;
  }();
  return bytes;
}

void BM_Blake3Memory(benchmark::State& state) {
  const auto& corpus = Corpus();
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += 65536) {
      hasher.Append(std::span(corpus.data() + at, 65536));
    }
    benchmark::DoNotOptimize(hasher.FinalizeHexAndReset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Blake3Memory)->Unit(benchmark::kMillisecond);

void BM_Blake3File(benchmark::State& state) {
  const char* path = std::getenv("KOVRA_BENCH_FILE");
  if (!path) {
    state.SkipWithError("Set KOVRA_BENCH_FILE to a large file to measure whole-file hashing.");
    return;
  }
  const Blake3HashCalculator calculator;
  for (auto _ : state) {
    kovra::FileReadStream file(path);
    benchmark::DoNotOptimize(calculator.ComputeHash(file));
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}
BENCHMARK(BM_Blake3File)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Chunker(benchmark::State& state) {
  const auto& corpus = Corpus();
  const FastCdcChunker chunker(SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
                               SaveParameters::kMaxChunkSize);
  std::size_t chunks = 0;
  for (auto _ : state) {
    MemoryReadStream stream(corpus);
    auto sequence = chunker.Chunk(stream);
    while (auto chunk = sequence->Next()) ++chunks;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Chunker)->Unit(benchmark::kMillisecond);

// One thread: chunk, hash the content, store each chunk (hash, zstd level 4, grouped flush,
// rename), then publish and flush the folders, into a fresh store every iteration.
void BM_ChunkHashCompressStore(benchmark::State& state) {
  const auto& corpus = Corpus();
  const FastCdcChunker chunker(SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
                               SaveParameters::kMaxChunkSize);
  const auto root = std::filesystem::temp_directory_path() / "kovra-bench-cas";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    state.ResumeTiming();
    ZstdCasChunkStore store(root.string(), 4, ZstdCasChunkStore::kSaveFlushGroupSize);
    Blake3HashCalculator::Blake3IncrementalHasher content;
    MemoryReadStream stream(corpus);
    auto sequence = chunker.Chunk(stream);
    while (auto chunk = sequence->Next()) {
      content.Append(chunk->Data);
      benchmark::DoNotOptimize(store.StoreChunk(chunk->Data));
    }
    benchmark::DoNotOptimize(content.FinalizeHexAndReset());
    store.PublishPending();
    store.SyncNewDirectories();
  }
  std::filesystem::remove_all(root);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_ChunkHashCompressStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same corpus through zstd level 4 alone, in memory: the floor the store path is held to.
void BM_ZstdLevel4Only(benchmark::State& state) {
  const auto& corpus = Corpus();
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += 4u << 20) {
      benchmark::DoNotOptimize(kovra::ZstdFrames::Compress(std::span(corpus.data() + at, 4u << 20), 4));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_ZstdLevel4Only)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// KOVRA_BENCH_CORPUS_OUT=FILE writes the corpus there first, for `zstd -4` on the same bytes.
int main(int argc, char** argv) {
  if (const char* out = std::getenv("KOVRA_BENCH_CORPUS_OUT")) {
    const auto& corpus = Corpus();
    std::FILE* file = std::fopen(out, "wb");
    if (file) {
      std::fwrite(corpus.data(), 1, corpus.size(), file);
      std::fclose(file);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
