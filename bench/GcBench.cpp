// A garbage collection of a repository after half of its snapshots were deleted, at two corpus
// sizes ten times apart: time, peak resident memory and the peak number of open descriptors of
// the process during the run. Memory and descriptors must stay flat as the corpus grows. Run from
// a Release build:
//   build/bench/GcBench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/format/TreePayloadCodec.h"
#include "core/gc/GcFeatureFactory.h"

namespace kovra {
namespace {

constexpr int kSnapshots = 4;
constexpr std::size_t kChunkBytes = 4096;
constexpr int kChunksPerFile = 2;

double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count - 3;  // ".", ".." and the listing's own descriptor
}

std::string Hash(const std::vector<std::uint8_t>& bytes) {
  auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(bytes);
  return hasher->FinalizeHexAndReset();
}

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

// `files` files per snapshot; every snapshot after the first changes half of them. Then the
// first half of the snapshots is deleted (moved to the tombstone table, as deletion does).
void BuildRepository(const std::string& w, int files) {
  ZstdCasChunkStore store(KovraPaths::GetCasStoreRoot(w), 1, ZstdCasChunkStore::kSaveFlushGroupSize);
  auto db = ManifestDb::Open(KovraPaths::GetManifestDbPath(w));
  std::vector<std::uint8_t> chunk(kChunkBytes);
  for (int s = 0; s < kSnapshots; ++s) {
    const std::string id = fmt::format("20250101T0000{:02}000Z_bench-{}", s, s);
    const std::string folder = KovraPaths::GetSnapshotIdPath(w, "main", id);
    std::filesystem::create_directories(folder);
    std::vector<TreePayloadCodec::TreeEntry> entries;
    {
      auto writer = db->BeginSnapshotWriter(w, "main", id, folder, "cas:1", 638712864000000000,
                                            false, nullptr);
      for (int f = 0; f < files; ++f) {
        const int version = (s > 0 && f % 2 == 0) ? s : 0;
        std::vector<ChunkRef> refs;
        std::vector<std::uint8_t> whole;
        for (int c = 0; c < kChunksPerFile; ++c) {
          for (std::size_t i = 0; i < chunk.size(); i += 8) {
            const std::uint64_t v = (static_cast<std::uint64_t>(f) << 32) ^
                                    (static_cast<std::uint64_t>(version) << 20) ^ (c << 16) ^ i;
            std::memcpy(chunk.data() + i, &v, 8);
          }
          ChunkRef ref = store.StoreChunk(chunk).Ref;
          ref.Offset = static_cast<std::int64_t>(c * kChunkBytes);
          refs.push_back(ref);
          whole.insert(whole.end(), chunk.begin(), chunk.end());
        }
        const std::string contentHash = Hash(whole);
        writer->AddContent(contentHash, static_cast<std::int64_t>(whole.size()), refs);
        entries.push_back({TreePayloadCodec::kKindFile, fmt::format("f{:06}", f), contentHash,
                           std::nullopt, static_cast<std::int64_t>(whole.size()), 0});
      }
      store.PublishPending();
      store.SyncNewDirectories();
      const auto payload = TreePayloadCodec::EncodePayload(entries, true);
      const std::string root = Hash(payload);
      writer->AddTree(root, payload);
      writer->SetRootTreeHash(root);
      writer->Complete();
    }
  }
  db->Dispose();
  SqliteConnection connection(KovraPaths::GetManifestDbPath(w), SqliteConnection::Mode::ReadWrite);
  connection.Execute(fmt::format(
      "INSERT INTO snapshot_tombstones(seq, space, snapshot_id, version, snapshot_root_rel, "
      "is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks, root_tree_hash) SELECT "
      "seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
      "created_utc_ticks, created_utc_ticks, root_tree_hash FROM snapshots WHERE seq <= {0};"
      "DELETE FROM snapshots WHERE seq <= {0};",
      kSnapshots / 2));
}

void BM_GcAfterDeletingHalfTheSnapshots(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Workspace workspace;
    BuildRepository(workspace.Path(), files);
    GcOptions options;
    options.WorkspaceRoot = workspace.Path();
    options.MaxDegreeOfParallelism = 4;
    ResetPeakRss();
    const double baseline = PeakRssMiB();
    std::atomic<bool> running{true};
    std::atomic<int> peakFds{OpenDescriptors()};
    std::thread sampler([&] {
      while (running.load()) {
        const int now = OpenDescriptors();
        int seen = peakFds.load();
        while (now > seen && !peakFds.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    state.ResumeTiming();
    const GcReport report = GcFeatureFactory::CreateService()->Run(options, nullptr, {});
    state.PauseTiming();
    running = false;
    sampler.join();
    state.counters["chunk_files"] = static_cast<double>(report.CasTotalObjects);
    state.counters["garbage_files"] = static_cast<double>(report.CasGarbageObjects);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["peak_rss_MiB_over_baseline"] = PeakRssMiB() - baseline;
    state.counters["peak_open_fds"] = peakFds.load();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GcAfterDeletingHalfTheSnapshots)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace kovra

BENCHMARK_MAIN();
