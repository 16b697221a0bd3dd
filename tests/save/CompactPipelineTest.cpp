#include "core/save/CompactPipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/common/AggregateError.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/scan/WorkingFolderEntry.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Kind = WorkingFolderEntryKind;

// A walk that yields a fixed list of entries.
class ListedSource final : public IWorkingFolderFileSource {
 public:
  explicit ListedSource(std::vector<WorkingFolderEntry> entries) : entries_(std::move(entries)) {}
  std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token stop) const override {
    class Stream final : public WorkingFolderEntryStream {
     public:
      Stream(const std::vector<WorkingFolderEntry>& entries, std::stop_token stop)
          : entries_(entries), stop_(std::move(stop)) {}
      bool Next(WorkingFolderEntry& entry) override {
        if (stop_.stop_requested()) throw OperationCanceledError();
        if (next_ == entries_.size()) return false;
        entry = entries_[next_++];
        return true;
      }

     private:
      const std::vector<WorkingFolderEntry>& entries_;
      std::stop_token stop_;
      std::size_t next_ = 0;
    };
    return std::make_unique<Stream>(entries_, std::move(stop));
  }

 private:
  std::vector<WorkingFolderEntry> entries_;
};

WorkingFolderEntry Boundary(const std::string& path, const char* kind) {
  WorkingFolderEntry e;
  e.LogicalPath = path;
  e.Kind = Kind::RealDirectory;
  e.SpecialKind = kind;
  return e;
}

WorkingFolderEntry File(const test::TempDir& root, const std::string& name, std::int64_t length) {
  WorkingFolderEntry e;
  e.LogicalPath = name;
  e.PhysicalPath = (root / name).string();
  e.Kind = Kind::RegularFile;
  e.Length = length;
  e.LastWriteTimeUtc = 1;
  return e;
}

using ProgressLog = test::RecordingSink<SaveProgress>;

// The real stages of a save below a temporary folder.
struct Stages {
  test::TempDir temp;
  Blake3HashCalculator hashes;
  std::unique_ptr<IIncrementalHasher> tripwire = hashes.CreateIncrementalHasher();
  SqliteFileMetaCache cache{(temp / "filemeta.db").string()};
  ZstdCasChunkStore store{(temp / "cas").string(), 1};
  std::unique_ptr<ManifestDb> db = ManifestDb::Open((temp / "m/manifest.db").string());
  std::unique_ptr<ManifestDbSnapshotWriter> writer = db->BeginSnapshotWriter(
      temp.Str(), "main", "20260101T000000000Z_x", (temp / "snap").string(), "cas:1", 1, false,
      tripwire.get());
  FastCdcChunker chunker{64, 256, 1024};
  CompactPlanner planner{&cache, nullptr};
  CompactExecutor executor{&store, &hashes, &cache, writer.get(), &chunker, nullptr, false, nullptr};
  SaveTreeBuilder tree{[] { return Blake3HashCalculator().CreateIncrementalHasher(); }, true,
                       temp.Str(), 4194304};
};

TEST(CompactPipelineTest, UnreadableFilesAreCollectedWhileTheOthersAreSaved) {
  Stages s;
  test::WriteFile(s.temp / "a.txt", "alpha");
  test::WriteFile(s.temp / "b.txt", "beta");
  // Regular files whose reads fail (EIO): the process's own memory file, read from address 0,
  // which nothing maps. A file that no longer exists, or is no longer a file, is skipped instead.
  const auto unreadable = [&](const std::string& name) {
    WorkingFolderEntry e = File(s.temp, name, 3);
    e.PhysicalPath = "/proc/self/mem";
    return e;
  };
  CompactPipeline pipeline(&s.planner, &s.executor, 3, &s.tree);
  ListedSource source({Boundary("", "__dir_enter"), File(s.temp, "a.txt", 5),
                       unreadable("unreadable-1"), File(s.temp, "b.txt", 4),
                       unreadable("unreadable-2"), Boundary("", "__dir_exit")});
  ProgressLog progress;
  try {
    pipeline.Run(source, &progress, {});
    FAIL() << "the run must fail";
  } catch (const AggregateError& error) {
    ASSERT_EQ(error.InnerErrors().size(), 2u);
    EXPECT_EQ(std::string(error.what()).rfind("Compact pipeline encountered one or more errors.", 0), 0u);
    for (const auto& inner : error.InnerErrors()) {
      EXPECT_THROW(std::rethrow_exception(inner), IoError);
    }
  }
  EXPECT_EQ(pipeline.FilesFound(), 4);
  EXPECT_TRUE(s.cache.Get("a.txt", {}).has_value());
  EXPECT_TRUE(s.cache.Get("b.txt", {}).has_value());
  ASSERT_GE(progress.values.size(), 2u);
  const SaveProgress& last = progress.values.back();
  EXPECT_EQ(last.ProcessedFiles, 4);
  EXPECT_EQ(last.TotalFiles, 4);
  EXPECT_TRUE(last.IsTotalFinalized);
}

TEST(CompactPipelineTest, OnlySpecialEntriesCountAsAnEmptyWorkspace) {
  Stages s;
  CompactPipeline pipeline(&s.planner, &s.executor, 1, &s.tree);
  WorkingFolderEntry fifo;
  fifo.LogicalPath = "p";
  fifo.Kind = Kind::SpecialFile;
  fifo.SpecialKind = "fifo";
  WorkingFolderEntry socket = fifo;
  socket.SpecialKind = "socket";
  WorkingFolderEntry odd = fifo;
  odd.SpecialKind = "whatever";
  ListedSource source({Boundary("", "__dir_enter"), fifo, fifo, socket, odd, Boundary("", "__dir_exit")});
  EXPECT_THROW(pipeline.Run(source, nullptr, {}), InvalidOperationError);
  using Skipped = CompactPipeline::SkippedEntries;
  EXPECT_EQ(pipeline.Skipped(), (std::map<std::string, Skipped>{{"fifo", Skipped{2, {"p", "p"}}},
                                                               {"socket", Skipped{1, {"p"}}},
                                                               {"special_other", Skipped{1, {"p"}}}}));
}

TEST(CompactPipelineTest, CancellationStopsProducerAndWorkersWithoutHanging) {
  Stages s;
  std::vector<WorkingFolderEntry> entries{Boundary("", "__dir_enter")};
  // More files than the channel holds, so the producer is blocked on a full channel when the
  // cancellation comes.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = fmt::format("f{}", i);
    test::WriteFile(s.temp / name, std::string(200, static_cast<char>('a' + i % 26)) + name);
    entries.push_back(File(s.temp, name, static_cast<std::int64_t>(200 + name.size())));
  }
  entries.push_back(Boundary("", "__dir_exit"));
  ListedSource source(std::move(entries));
  std::stop_source cancel;
  ProgressLog progress;
  progress.onReport = [&cancel](const SaveProgress&) { cancel.request_stop(); };
  CompactPipeline pipeline(&s.planner, &s.executor, 2, &s.tree);
  EXPECT_THROW(pipeline.Run(source, &progress, cancel.get_token()), OperationCanceledError);
  EXPECT_LT(pipeline.FilesFound(), kFiles);
  EXPECT_LT(progress.values.size(), static_cast<std::size_t>(kFiles));
}

TEST(CompactPipelineTest, AFileThatVanishedBeforeItWasOpenedIsLeftOutAndListed) {
  Stages s;
  test::WriteFile(s.temp / "kept", "kept");
  ListedSource source({Boundary("", "__dir_enter"), File(s.temp, "kept", 4),
                       File(s.temp, "gone", 9), Boundary("", "__dir_exit")});
  CompactPipeline pipeline(&s.planner, &s.executor, 2, &s.tree);
  pipeline.Run(source, nullptr, {});
  EXPECT_EQ(pipeline.FilesFound(), 1);
  EXPECT_EQ(pipeline.BytesFound(), 4);
  using Skipped = CompactPipeline::SkippedEntries;
  EXPECT_EQ(pipeline.Skipped(), (std::map<std::string, Skipped>{{"vanished", Skipped{1, {"gone"}}}}));

  // The folder is finished without the vanished file: the same tree as a walk that never saw it.
  s.tree.OnDirectoryExit("");
  std::string withVanished;
  ASSERT_TRUE(s.tree.TryGetTreeHash("", withVanished));
  Stages t;
  test::WriteFile(t.temp / "kept", "kept");
  ListedSource plain({Boundary("", "__dir_enter"), File(t.temp, "kept", 4),
                      Boundary("", "__dir_exit")});
  CompactPipeline(&t.planner, &t.executor, 1, &t.tree).Run(plain, nullptr, {});
  t.tree.OnDirectoryExit("");
  std::string without;
  ASSERT_TRUE(t.tree.TryGetTreeHash("", without));
  EXPECT_EQ(withVanished, without);
}

// What the workers find when they open a file is what is recorded: a file that grew or shrank
// since the walk counts with the bytes read (the snapshot's total is their sum, as its tree and
// content rows say), and one that turned into a link, a folder or a FIFO is left out and listed.
TEST(CompactPipelineTest, FilesThatChangedSinceTheWalkAreRecordedAsTheyAreWhenRead) {
  Stages s;
  test::WriteFile(s.temp / "grew", "0123456789");
  test::WriteFile(s.temp / "shrank", "ab");
  test::WriteFile(s.temp / "target", "t");
  std::filesystem::create_symlink("target", s.temp / "link");
  std::filesystem::create_directory(s.temp / "folder");
  ASSERT_EQ(::mkfifo((s.temp / "fifo").c_str(), 0600), 0);
  ListedSource source({Boundary("", "__dir_enter"), File(s.temp, "grew", 4),
                       File(s.temp, "shrank", 9), File(s.temp, "link", 1),
                       File(s.temp, "folder", 1), File(s.temp, "fifo", 1),
                       Boundary("", "__dir_exit")});
  CompactPipeline pipeline(&s.planner, &s.executor, 2, &s.tree);
  pipeline.Run(source, nullptr, {});
  EXPECT_EQ(pipeline.FilesFound(), 2);
  EXPECT_EQ(pipeline.BytesStored(), 12);
  using Skipped = CompactPipeline::SkippedEntries;
  const auto skipped = pipeline.Skipped();
  ASSERT_EQ(skipped.size(), 1u);
  const Skipped& changed = skipped.at("no_longer_a_file");
  EXPECT_EQ(changed.Count, 3);
  std::vector<std::string> paths = changed.FirstPaths;
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"fifo", "folder", "link"}));
}

TEST(CompactPipelineTest, AWorkerThatCannotStartEndsTheRunWithAnError) {
  Stages s;
  std::vector<WorkingFolderEntry> entries{Boundary("", "__dir_enter")};
  for (int i = 0; i < 100; ++i) {
    const std::string name = fmt::format("f{}", i);
    test::WriteFile(s.temp / name, name);
    entries.push_back(File(s.temp, name, static_cast<std::int64_t>(name.size())));
  }
  entries.push_back(Boundary("", "__dir_exit"));
  ListedSource source(std::move(entries));
  // The first worker starts and waits for files; the second cannot be started.
  const WorkerGroup::StartFailureForTesting failure(1);
  CompactPipeline pipeline(&s.planner, &s.executor, 2, &s.tree);
  try {
    pipeline.Run(source, nullptr, {});
    FAIL() << "the run succeeded without its workers";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to start a worker thread of the save pipeline"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kovra
