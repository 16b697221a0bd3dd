// Batched lookups of the file-metadata cache over 100,000 paths: the work a save does to decide
// which files it can skip. Reported as paths per second (items_per_second).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

constexpr std::size_t kPaths = 100'000;

std::string Hash(std::uint64_t seed) {
  return fmt::format("{:016X}{:016X}{:016X}{:016X}", seed, seed * 31 + 7, ~seed, seed ^ 0xABCDEFu);
}

// Two databases of the same 100,000 entries (one to three chunks each): one where json_each
// works, and one where a table named json_each hides it, so lookups take the parameter list.
class Fixture {
 public:
  Fixture() {
    root_ = std::filesystem::temp_directory_path() / fmt::format("kovra-bench-filemeta-{}", getpid());
    std::filesystem::create_directories(root_);
    std::vector<FileMetaCacheEntry> entries;
    entries.reserve(kPaths);
    for (std::size_t i = 0; i < kPaths; ++i) {
      FileMetaCacheEntry entry{fmt::format("src/module{:03}/dir{:02}/file{:06}.cpp", i % 500, i % 37, i),
                               0, 638'765'000'000'000'000 + static_cast<std::int64_t>(i), Hash(i), {}};
      const std::size_t chunks = 1 + i % 3;
      for (std::size_t c = 0; c < chunks; ++c) {
        entry.chunks.push_back({Hash(i * 7 + c + 1), entry.length, 4096});
        entry.length += 4096;
      }
      paths_.push_back(entry.logicalPath);
      entries.push_back(std::move(entry));
    }
    std::stop_source stop;
    for (const auto& path : {JsonEachDb(), ParameterListDb()}) {
      SqliteFileMetaCache(path).UpsertMany(entries, stop.get_token());
    }
    SqliteConnection(ParameterListDb(), SqliteConnection::Mode::ReadWrite)
        .Execute("CREATE TABLE json_each(x);");
  }
  ~Fixture() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  std::string JsonEachDb() const { return (root_ / "json_each.db").string(); }
  std::string ParameterListDb() const { return (root_ / "parameter_list.db").string(); }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::filesystem::path root_;
  std::vector<std::string> paths_;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

const std::string& DbFor(const benchmark::State& state) {
  static const std::string json = Data().JsonEachDb();
  static const std::string list = Data().ParameterListDb();
  return state.range(0) == 0 ? json : list;
}

void Label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "json_each" : "parameter list");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPaths));
}

// A fresh cache each time: initialisation, a new connection with an empty page cache, statements
// prepared anew. The operating system's file cache stays warm.
void BM_GetManyCold(benchmark::State& state) {
  const auto& paths = Data().Paths();
  std::stop_source stop;
  for (auto _ : state) {
    SqliteFileMetaCache cache(DbFor(state));
    const auto found = cache.GetMany(paths, stop.get_token());
    if (found.size() != kPaths) state.SkipWithError("entries missing");
  }
  Label(state);
}

// One cache reused: the pooled connection keeps its page cache and prepared statements.
void BM_GetManyWarm(benchmark::State& state) {
  const auto& paths = Data().Paths();
  std::stop_source stop;
  SqliteFileMetaCache cache(DbFor(state));
  cache.GetMany(paths, stop.get_token());
  for (auto _ : state) {
    const auto found = cache.GetMany(paths, stop.get_token());
    if (found.size() != kPaths) state.SkipWithError("entries missing");
  }
  Label(state);
}

// The save's pattern: one cache per save, shared by N workers that each look up their share of
// the 100,000 paths in batches of 256; every path is looked up once.
void BM_GetManyWorkersBatches(benchmark::State& state) {
  const auto workerCount = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kBatch = 256;
  const auto& paths = Data().Paths();
  std::stop_source stop;
  for (auto _ : state) {
    SqliteFileMetaCache cache(Data().JsonEachDb());
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < workerCount; ++worker) {
      workers.emplace_back([&, worker] {
        const std::size_t share = kPaths / workerCount;
        for (std::size_t at = worker * share; at < (worker + 1) * share; at += kBatch) {
          const std::size_t count = std::min(kBatch, (worker + 1) * share - at);
          const auto found = cache.GetMany(std::span(paths).subspan(at, count), stop.get_token());
          if (found.size() != count) std::abort();
        }
      });
    }
    for (auto& worker : workers) worker.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPaths));
  state.SetLabel(fmt::format("{} workers", workerCount));
}

}  // namespace

BENCHMARK(BM_GetManyCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetManyWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetManyWorkersBatches)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace kovra

BENCHMARK_MAIN();
