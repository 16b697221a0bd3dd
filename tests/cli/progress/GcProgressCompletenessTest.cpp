#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress/GcProgressReporter.h"
#include "core/gc/GcProgressHub.h"
#include "gc/GcRepoFixture.h"
#include "support/CapturedFile.h"
#include "support/ChildProcess.h"

// gc's progress with standard error redirected must end the same way however its threads are
// scheduled: every phase is drawn, in order, each one last with its final counters, and the
// last line is the cache maintenance. The hub's thread may lag any distance behind the run.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The phase a progress line draws, by its fixed start; -1 for any other line.
int PhaseOf(const std::string& line) {
  static const std::pair<const char*, int> starts[] = {
      {"GC... starting...", 0},      {"GC... scanning manifests...", 1},
      {"GC... scanning cas...", 2},  {"GC... analyzing...", 3},
      {"GC... deleting cas...", 4},  {"GC... maintaining cache db...", 5},
  };
  for (const auto& [start, phase] : starts) {
    if (line.starts_with(start)) return phase;
  }
  return -1;
}

// The progress lines in order must go through the phases `wanted` one after another, never
// back, and the last line of each phase must be `lastLines` of it.
void ExpectEveryPhaseEndsWith(const std::string& text, const std::vector<int>& wanted,
                              const std::map<int, std::string>& lastLines) {
  std::vector<int> seen;
  std::map<int, std::string> last;
  for (const std::string& line : Lines(text)) {
    const int phase = PhaseOf(line);
    if (phase < 0) continue;
    if (seen.empty() || seen.back() != phase) seen.push_back(phase);
    last[phase] = line;
  }
  EXPECT_EQ(seen, wanted) << text;
  for (const auto& [phase, line] : lastLines) EXPECT_EQ(last[phase], line) << text;
}

// Forwards to the real renderer; the hub's thread (never the run's) stops in its `holdAt`-th
// report until the run lets it go, so the run gets that far ahead of the drawing.
class HeldReporter final : public IProgressSink<GcProgress> {
 public:
  HeldReporter(IProgressSink<GcProgress>& inner, int holdAt)
      : inner_(inner), holdAt_(holdAt), runThread_(std::this_thread::get_id()) {}

  void Report(const GcProgress& progress) override {
    inner_.Report(progress);
    if (std::this_thread::get_id() == runThread_) return;
    std::unique_lock lock(mutex_);
    if (++hubReports_ != holdAt_) return;
    released_.wait(lock, [this] { return letGo_; });
  }

  void LetGo() {
    {
      std::lock_guard lock(mutex_);
      letGo_ = true;
    }
    released_.notify_all();
  }

 private:
  IProgressSink<GcProgress>& inner_;
  const int holdAt_;
  const std::thread::id runThread_;
  std::mutex mutex_;
  std::condition_variable released_;
  int hubReports_ = 0;
  bool letGo_ = false;
};

// Runs `work` on `threads` threads at once and waits for them all.
template <class Work>
void OnThreads(int threads, Work work) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back(work, t);
  for (auto& thread : running) thread.join();
}

// The reporting pattern of a real run: phases 1 to 6 set by the run's thread, counters moved by
// the run and by worker threads that signal after each step, with yields between the steps so
// that each round interleaves the threads differently.
TEST(GcProgressCompletenessTest, RedirectedLinesShowEveryPhaseWithItsFinalCountersInFiftyRounds) {
  constexpr int kRounds = 50;
  constexpr int kWorkers = 4;
  constexpr int kPerWorker = 25;
  constexpr std::int64_t kChunkBytes = 7;
  constexpr std::int64_t kGarbage = kWorkers * kPerWorker;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::mt19937 random(static_cast<unsigned>(round));
    const auto maybeYield = [](std::mt19937& r) {
      if (r() % 2 == 0) std::this_thread::yield();
    };
    test::CapturedFile err;
    GcOptions options;
    GcProgressReporter renderer(options, err.Get(), false);
    // Round 0 never holds the hub; the others hold it at one of its first reports.
    HeldReporter held(renderer, round % 8);
    {
      GcProgressHub hub(held);
      hub.Signal();
      hub.SetPhase(1);
      for (int manifest = 1; manifest <= 3; ++manifest) {
        hub.SetManifestScanCounters(manifest * 10, manifest * 100, 300);
        hub.Set(GcProgressHub::ManifestsScanned, manifest);
        hub.Signal();
        maybeYield(random);
      }
      hub.SetManifestScanCounters(40, 0, 0);
      hub.SetPhase(2);
      OnThreads(kWorkers, [&hub](int worker) {
        std::mt19937 r(static_cast<unsigned>(worker));
        for (int i = 0; i < kPerWorker * 2; ++i) {
          hub.Add(GcProgressHub::CasObjectsScanned, 1);
          hub.Add(GcProgressHub::CasBytesScanned, kChunkBytes);
          hub.Signal();
          if (r() % 2 == 0) std::this_thread::yield();
        }
      });
      hub.SetPhase(3);
      hub.Set(GcProgressHub::GarbageObjects, kGarbage);
      hub.Set(GcProgressHub::GarbageBytes, kGarbage * kChunkBytes);
      hub.Signal();
      maybeYield(random);
      hub.SetPhase(4);
      OnThreads(kWorkers, [&hub](int worker) {
        std::mt19937 r(static_cast<unsigned>(worker + 100));
        for (int i = 0; i < kPerWorker; ++i) {
          hub.Add(GcProgressHub::DeletedObjects, 1);
          hub.Add(GcProgressHub::DeletedBytes, kChunkBytes);
          hub.Signal();
          if (r() % 2 == 0) std::this_thread::yield();
        }
      });
      hub.Signal();
      maybeYield(random);
      hub.SetPhase(5);
      maybeYield(random);
      hub.SetPhase(6);
      held.LetGo();
      hub.Finish();
    }
    renderer.FinishLine(true);

    const std::string size = GcProgressReporter::FormatSize(kGarbage * kChunkBytes);
    const std::string scanned = GcProgressReporter::FormatSize(2 * kGarbage * kChunkBytes);
    ExpectEveryPhaseEndsWith(
        err.Text(), {0, 1, 2, 3, 4, 5},
        {{1, "GC... scanning manifests...  done 3  chunks 40  0.0 B"},
         {2, "GC... scanning cas...  done " + std::to_string(2 * kGarbage) + "  garbage 0  " +
                 scanned},
         {3, "GC... analyzing...  garbage " + std::to_string(kGarbage) + "  " + size},
         {4, "GC... deleting cas...  done " + std::to_string(kGarbage) + "/" +
                 std::to_string(kGarbage) + "  " + size}});
    EXPECT_TRUE(err.Text().ends_with("GC... maintaining cache db...\n")) << err.Text();
  }
}

// The run of the real program, its standard error a pipe: the deletion's last line counts every
// garbage chunk and the cache maintenance closes the progress.
TEST(GcProgressCompletenessTest, TheProgramsRedirectedProgressEndsWithTheDeletionAndTheCache) {
  test::GcRepoFixture f;
  f.Delete(f.Save(test::SnapshotIdAt(1), {{"a.txt", std::string(300, 'a')}, {"s", "shared"}}));
  f.Save(test::SnapshotIdAt(2), {{"s", "shared"}, {"b.txt", std::string(100, 'b')}});
  test::ProcessOptions in;
  in.workingDirectory = f.Workspace();
  const auto dry = test::RunKovra({"gc", "--dry-run", "--no-db"}, in);
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const std::string garbageLine = "  Garbage   : ";
  const auto at = dry.out.find(garbageLine);
  ASSERT_NE(at, std::string::npos) << dry.out;
  const std::string garbage =
      dry.out.substr(at + garbageLine.size(), dry.out.find(" objects", at) - at - garbageLine.size());
  const std::string bytes = dry.out.substr(dry.out.find(", ", at) + 2,
                                           dry.out.find('\n', at) - dry.out.find(", ", at) - 2);

  const auto run = test::RunKovra({"gc"}, in);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectEveryPhaseEndsWith(run.err, {0, 1, 2, 3, 4, 5},
                           {{4, "GC... deleting cas...  done " + garbage + "/" + garbage + "  " +
                                    bytes}});
  EXPECT_TRUE(run.err.ends_with("GC... maintaining cache db...\nGC... maintaining cache db...\n"))
      << run.err;
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
