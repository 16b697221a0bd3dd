// The working-folder scan against find(1) on the same warm tree of 100,000 entries: the scan
// should run at the speed of lstat, within 1.5x of `find DIR -printf '%s %T@\n' > /dev/null`.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/fs/SafeFs.h"
#include "core/common/scan/WorkingFolderFileSource.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 99;  // with the folders: 100,000 entries

// Built once per process, removed at exit.
class BenchTree {
 public:
  BenchTree() {
    root_ = fs::temp_directory_path() / fmt::format("kovra-scanbench-{}", getpid());
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = root_ / fmt::format("d{}", d / 100) / fmt::format("f{}", d);
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream(folder / fmt::format("file{}.txt", f)) << f;
      }
    }
  }
  ~BenchTree() { kovra::SafeFs::DeleteTreeNoFollowSymlink(root_.string()); }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

const BenchTree& Tree() {
  static const BenchTree tree;
  return tree;
}

void BM_WorkingFolderScan(benchmark::State& state) {
  const kovra::WorkingFolderFileSource source(Tree().Root().string(), nullptr, state.range(0) != 0);
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto stream = source.EnumerateEntries({});
    kovra::WorkingFolderEntry entry;
    entries = 0;
    while (stream->Next(entry)) ++entries;
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_WorkingFolderScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPrintf(benchmark::State& state) {
  const std::string root = Tree().Root().string();
  for (auto _ : state) {
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"find", root.c_str(), "-printf", "%s %T@\n", nullptr};
    if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("find could not be started");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
