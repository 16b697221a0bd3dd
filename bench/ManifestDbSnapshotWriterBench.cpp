// Throughput of the manifest snapshot writer fed by several producer threads, and the memory it
// holds while producers outrun the database. Run from a Release build:
//   build/bench/ManifestDbSnapshotWriterBench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraPaths.h"

namespace kovra {
namespace {

constexpr int kProducers = 4;

// A distinct, evenly spread 64-digit hash for each n, as real BLAKE3 hashes are: the B-trees then
// see random inserts, not the friendly append-only order of counting.
std::string Hash(std::uint64_t n) {
  std::string text;
  for (std::uint64_t lane = 0; lane < 4; ++lane) {
    std::uint64_t z = n * 4 + lane + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    text += fmt::format("{:016X}", z ^ (z >> 31));
  }
  return text;
}

// Peak resident memory of the process so far, in MiB.
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Resets the peak so each benchmark reports its own.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Workspace() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> Payload(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> payload = {'K', 'T', 'R', 'E', 'E', 1, 5};
  payload.resize(size);
  for (std::size_t i = 7; i < size; ++i) payload[i] = static_cast<std::uint8_t>(seed + i * 131);
  return payload;
}

// One snapshot of `contents` contents (1 to 3 chunks each) and `trees` trees of `treeBytes`.
void WriteSnapshot(benchmark::State& state, std::int64_t contents, std::int64_t trees,
                   std::size_t treeBytes) {
  for (auto _ : state) {
    state.PauseTiming();
    Workspace workspace;
    const std::string w = workspace.Path();
    auto db = ManifestDb::Open(KovraPaths::GetManifestDbPath(w));
    auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
    ResetPeakRss();
    const double baseline = PeakRssMiB();
    state.ResumeTiming();

    auto writer = db->BeginSnapshotWriter(w, "main", "bench",
                                          KovraPaths::GetSnapshotIdPath(w, "main", "bench"),
                                          "cas:1", 1, false, hasher.get());
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (std::int64_t i = p; i < contents; i += kProducers) {
          std::vector<ChunkRef> chunks;
          for (std::int64_t c = 0; c <= i % 3; ++c) {
            chunks.push_back({Hash((i << 2) | c), c * 65536, 65536});
          }
          writer->AddContent(Hash(i), static_cast<std::int64_t>(chunks.size()) * 65536,
                             std::move(chunks));
        }
        for (std::int64_t i = p; i < trees; i += kProducers) {
          writer->AddTree(Hash((1ull << 40) + i), Payload(treeBytes, i));
        }
      });
    }
    producers.clear();
    writer->SetRootTreeHash(Hash(1ull << 40));
    writer->Complete();
    writer.reset();

    state.PauseTiming();
    state.counters["peak_rss_MiB_over_baseline"] = PeakRssMiB() - baseline;
    db.reset();
    state.ResumeTiming();
  }
  std::int64_t chunkRows = 0;
  for (std::int64_t i = 0; i < contents; ++i) chunkRows += i % 3 + 1;
  const std::int64_t rows = contents + chunkRows + trees;
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["operations"] = static_cast<double>(contents + trees);
}

// The load: a million contents of 1 to 3 chunks and a hundred thousand small trees.
void BM_MillionContentsAndHundredThousandTrees(benchmark::State& state) {
  WriteSnapshot(state, state.range(0), state.range(0) / 10, 512);
}
BENCHMARK(BM_MillionContentsAndHundredThousandTrees)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// 1 GiB of 2 MiB tree payloads queued faster than SQLite stores them: the queue's byte budget,
// not the producers, decides how much is held at once.
void BM_LargeTreePayloadsStayWithinTheQueueBudget(benchmark::State& state) {
  WriteSnapshot(state, 0, 512, 2u << 20);
}
BENCHMARK(BM_LargeTreePayloadsStayWithinTheQueueBudget)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace kovra

BENCHMARK_MAIN();
