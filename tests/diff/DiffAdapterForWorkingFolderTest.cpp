/*
 * Checks the stream of DiffFile records that the adapter produces from a working folder: a source
 * lists entries, worker threads hash the files, and the consumer pulls records with Next. Most
 * tests gather the stream into a map by path, because with several workers the order of arrival
 * isn't something to rely on. The tests pin the format of the records, their independence from the
 * number of workers and from who examines the files, and the ways a stream ends: files that
 * vanished, failed reads, threads that can't start, cancellation and a consumer that leaves early.
 * Threads must be finished before the temporary folder is removed.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/diff/DiffAdapterForWorkingFolder.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

// The BLAKE3 digest of the three bytes "abc" in upper-case hex, the case in which records carry
// it.
constexpr const char* kHashOfAbc =
    "6437B3AC38465133FFB63B75273A8DB548C558465D79DB03FD359C6CD5BD9D85";

// A path that came twice would overwrite its first record unnoticed, so a test for duplicates has
// to count the records itself.
std::map<std::string, DiffFile> Collect(Generator<DiffFile> stream) {
  std::map<std::string, DiffFile> records;
  while (stream.Next()) records[stream.Current().Path] = stream.Current();
  return records;
}

Generator<DiffFile> Side(const fs::path& root, int workers = 3, DiffOptions options = {}) {
  return DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<WorkingFolderFileSource>(root.string(), nullptr, false),
      std::make_shared<Blake3HashCalculator>(), workers, options, {});
}

// Replaces the scan with a fixed list, so a test can hand the adapter entries that no longer match
// the disk, as if the folder had changed between the scan and the read.
class ListedSource final : public IWorkingFolderFileSource {
 public:
  explicit ListedSource(std::vector<WorkingFolderEntry> entries) : entries_(std::move(entries)) {}
  std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token) const override {
    class Stream final : public WorkingFolderEntryStream {
     public:
      explicit Stream(std::vector<WorkingFolderEntry> entries) : entries_(std::move(entries)) {}
      bool Next(WorkingFolderEntry& entry) override {
        if (at_ >= entries_.size()) return false;
        entry = entries_[at_++];
        return true;
      }

     private:
      std::vector<WorkingFolderEntry> entries_;
      std::size_t at_ = 0;
    };
    // Each stream gets its own copy of the list and its own position, so it doesn't depend on the
    // source staying alive or on other streams.
    return std::make_unique<Stream>(entries_);
  }

 private:
  std::vector<WorkingFolderEntry> entries_;
};

TEST(DiffAdapterForWorkingFolderTest, GivesOneRecordPerFileFolderAndLink) {
  test::TempDir w;
  WriteFile(w / "docs/a.txt", "abc");
  fs::create_hard_link(w / "docs/a.txt", w / "second-name");
  fs::create_symlink("missing", w / "dangling");
  fs::create_symlink("docs", w / "to-docs");
  // A FIFO is neither file, folder nor link and must yield no record. Opening one for reading can
  // also block until a writer appears, so a test that treated it as a file could hang.
  ASSERT_EQ(::mkfifo((w / "pipe").c_str(), 0600), 0);

  const auto records = Collect(Side(w.Path()));
  // The five are docs, docs/a.txt, second-name, dangling and to-docs. The link to the folder is
  // recorded but not entered, otherwise to-docs/a.txt would make a sixth.
  ASSERT_EQ(records.size(), 5u);
  const DiffFile& file = records.at("docs/a.txt");
  EXPECT_EQ(file.Kind, DiffEntryKind::RegularFile);
  EXPECT_EQ(file.ContentHash, kHashOfAbc);
  EXPECT_EQ(file.HashAlg, "blake3");
  EXPECT_EQ(file.Size, 3);
  EXPECT_TRUE(file.LastWriteUtcTicks);
  EXPECT_EQ(records.at("second-name").ContentHash, kHashOfAbc);
  // Folders and links have no content to hash, so the field holds a marker: "D" for a folder, and
  // for a link "L", the kind of its target and the target text. A target that doesn't exist has
  // the kind unknown.
  EXPECT_EQ(records.at("docs").ContentHash, "D");
  EXPECT_EQ(records.at("dangling").ContentHash, "L|unknown|missing");
  EXPECT_EQ(records.at("to-docs").ContentHash, "L|directory|docs");
  EXPECT_EQ(records.count("pipe"), 0u);

  DiffOptions prefixed;
  prefixed.PathPrefix = "docs";
  const auto onlyDocs = Collect(Side(w.Path(), 1, prefixed));
  // The folder named by the prefix counts as well as the file in it. The other names, to-docs
  // among them, stay out.
  EXPECT_EQ(onlyDocs.size(), 2u);
}

TEST(DiffAdapterForWorkingFolderTest, NamesStayByteExactAndEveryFileIsRead) {
  test::TempDir w;
  // Names that trimming or treating a backslash as a separator would merge or alter. The last one
  // starts with a no-break space in UTF-8, which a Unicode-aware trim would remove.
  for (const char* name : {"a.txt", " a.txt", "a.txt ", "b\\c.txt", "b/c.txt", "\xC2\xA0x"}) {
    WriteFile(w / name, "abc");
  }
  const auto records = Collect(Side(w.Path()));
  std::vector<std::string> paths;
  for (const auto& [path, record] : records) paths.push_back(path);
  // Six files give seven paths because b/c.txt brings its folder b. The map sorts by unsigned
  // bytes, which puts '/' (0x2F) before '\\' (0x5C) and 0xC2 at the end.
  EXPECT_EQ(paths, (std::vector<std::string>{" a.txt", "a.txt", "a.txt ", "b", "b/c.txt",
                                             "b\\c.txt", "\xC2\xA0x"}));

  // An edit that keeps the length and puts the old time back is still read and found.
  struct stat before {};
  ASSERT_EQ(::stat((w / "a.txt").c_str(), &before), 0);
  WriteFile(w / "a.txt", "xyz");
  // Both times are restored with their nanoseconds, and "xyz" is as long as "abc". Size and time
  // therefore look unchanged, and only reading the bytes can tell the two apart.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (w / "a.txt").c_str(), times, 0), 0);
  const auto again = Collect(Side(w.Path()));
  EXPECT_EQ(again.at("a.txt").LastWriteUtcTicks, records.at("a.txt").LastWriteUtcTicks);
  EXPECT_NE(again.at("a.txt").ContentHash, kHashOfAbc);
}

// The diff command's walk leaves regular files unexamined; the open that hashes them must give
// every record exactly as a walk that lstats each entry does: sizes, times, hard links and all.
TEST(DiffAdapterForWorkingFolderTest, FilesLeftToTheReaderGiveTheRecordsOfAFullWalk) {
  test::TempDir w;
  WriteFile(w / "empty", "");
  WriteFile(w / "docs/a.txt", "abc");
  WriteFile(w / "docs/deep/large.bin", std::string(300 * 1024 + 7, 'x'));
  fs::create_hard_link(w / "docs/a.txt", w / "second-name");
  fs::create_symlink("missing", w / "dangling");
  fs::create_symlink("docs/a.txt", w / "to-a");
  ASSERT_EQ(::mkfifo((w / "pipe").c_str(), 0600), 0);
  // A time with nanoseconds, set back into the past, must come through the open unchanged.
  const struct timespec times[2] = {{1'600'000'000, 123'456'789}, {1'500'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (w / "docs/deep/large.bin").c_str(), times, 0), 0);

  // Both calls read the same tree and differ only in looks, so a difference between the two maps
  // can come only from which step examined the files.
  const auto side = [&](WorkingFolderFileSource::FileLooks looks) {
    return Collect(DiffAdapterForWorkingFolder::ToDiffFiles(
        std::make_shared<WorkingFolderFileSource>(w.Str(), nullptr, false, true, looks),
        std::make_shared<Blake3HashCalculator>(), 2, DiffOptions{}, {}));
  };
  const auto walked = side(WorkingFolderFileSource::FileLooks::Walk);
  const auto read = side(WorkingFolderFileSource::FileLooks::Reader);
  EXPECT_EQ(read, walked);
  // Five files and links at or below the top, empty, second-name, dangling, to-a and docs/a.txt,
  // plus docs, docs/deep and large.bin make eight; the pipe adds none.
  ASSERT_EQ(read.size(), 8u);
  const DiffFile& large = read.at("docs/deep/large.bin");
  EXPECT_EQ(large.Size, 300 * 1024 + 7);
  // The second element of times is the modification time. Seconds become 100 ns ticks and are
  // shifted by the tick count of the Unix epoch; the division drops the last 21 ns, giving 9876543
  // ticks. The sum is 636355968009876543. The access time differs, so mixing up the two would
  // show.
  EXPECT_EQ(large.LastWriteUtcTicks, 1'500'000'000LL * 10'000'000 + 621'355'968'000'000'000LL +
                                         987'654'321 / 100);
  EXPECT_EQ(read.at("empty").Size, 0);
  EXPECT_EQ(read.at("second-name").ContentHash, kHashOfAbc);
}

// Runs are shared: workers with nothing waiting claim the entries left in another's run, so
// every record must still come exactly once, whatever number of workers took part in a run.
TEST(DiffAdapterForWorkingFolderTest, RunsSharedByWorkersGiveEveryRecordExactlyOnce) {
  test::TempDir w;
  constexpr int kFiles = 700;  // two full runs of the walk and a part one
  for (int i = 0; i < kFiles; ++i) {
    // A few large files among small ones, as a folder of generated headers has.
    WriteFile(w / fmt::format("d{}/f{}", i % 3, i),
              std::string(i % 97 == 0 ? 600 * 1024 : 1 + i % 50, static_cast<char>('a' + i % 26)));
  }
  const auto side = [&](int workers) {
    // A repeated path raises count but not the size of the map, so comparing the two exposes
    // duplicates that the map alone would hide.
    std::map<std::string, DiffFile> records;
    std::size_t count = 0;
    auto stream = DiffAdapterForWorkingFolder::ToDiffFiles(
        std::make_shared<WorkingFolderFileSource>(w.Str(), nullptr, false, true,
                                                  WorkingFolderFileSource::FileLooks::Reader),
        std::make_shared<Blake3HashCalculator>(), workers, DiffOptions{}, {});
    while (stream.Next()) {
      ++count;
      records[stream.Current().Path] = stream.Current();
    }
    EXPECT_EQ(count, records.size()) << workers << " workers gave a record twice.";
    return records;
  };
  // The single-worker result serves as the reference, since there no other worker can claim part
  // of a run. Its size is the 700 files plus the folders d0, d1 and d2.
  const auto alone = side(1);
  ASSERT_EQ(alone.size(), static_cast<std::size_t>(kFiles + 3));
  for (const int workers : {2, 8, 16}) {
    // How the threads interleave differs from run to run, so each worker count gets three tries at
    // exposing a race.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(side(workers), alone) << workers;
  }
}

TEST(DiffAdapterForWorkingFolderTest, AFileGoneSinceTheScanIsAbsentFromTheSide) {
  test::TempDir w;
  WriteFile(w / "kept.txt", "abc");
  const auto entry = [&](const std::string& logical, const fs::path& physical) {
    WorkingFolderEntry e;
    e.LogicalPath = logical;
    e.PhysicalPath = physical.string();
    e.Kind = WorkingFolderEntryKind::RegularFile;
    e.Length = 3;
    return e;
  };
  // This name is a plain file on disk, so opening a path below it fails with ENOTDIR and not with
  // ENOENT. Both errors have to be taken as "the file is gone", not as a failed read.
  WriteFile(w / "now-a-file", "x");
  const std::vector<WorkingFolderEntry> listed = {
      entry("gone.txt", w / "gone.txt"),               // deleted: ENOENT
      entry("now-a-file/x", w / "now-a-file/x"),       // its folder replaced: ENOTDIR
      entry("kept.txt", w / "kept.txt"),
  };
  const auto records = Collect(DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<ListedSource>(listed), std::make_shared<Blake3HashCalculator>(), 2, {}, {}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at("kept.txt").ContentHash, kHashOfAbc);
}

TEST(DiffAdapterForWorkingFolderTest, AThreadThatCannotStartEndsTheStreamWithAFailure) {
  test::TempDir w;
  for (int i = 0; i < 40; ++i) WriteFile(w / fmt::format("d{}", i % 4) / std::to_string(i), "x");
  // Every start that can fail: a worker, the producer, a helper of the scan, or one of the
  // threads that share the walk of a scan that leaves files to their readers.
  for (const auto looks :
       {WorkingFolderFileSource::FileLooks::Walk, WorkingFolderFileSource::FileLooks::Reader}) {
    bool completed = false;
    // Each round moves the failing start one further, until a round needs no more starts than are
    // allowed and completes. This reaches every start without the test knowing how many there are;
    // the limit of 64 keeps a scan that never completes from looping forever.
    for (int started = 0; !completed; ++started) {
      SCOPED_TRACE(started);
      ASSERT_LT(started, 64);
      // Lives for one round only, so the next round installs its own failure point.
      const WorkerGroup::StartFailureForTesting failure(started);
      try {
        EXPECT_EQ(Collect(DiffAdapterForWorkingFolder::ToDiffFiles(
                              std::make_shared<WorkingFolderFileSource>(w.Str(), nullptr, false,
                                                                        true, looks),
                              std::make_shared<Blake3HashCalculator>(), 8, {}, {}))
                      .size(),
                  44u);
        completed = true;
      } catch (const IoError& error) {
        EXPECT_TRUE(
            std::string(error.what()).starts_with("Failed to start a worker thread of the "))
            << error.what();
      }
    }
  }
}

TEST(DiffAdapterForWorkingFolderTest, FailuresEndTheStreamAndStopEveryThread) {
  test::TempDir w;
  // A file swapped for a FIFO after the scan is refused, never waited on.
  ASSERT_EQ(::mkfifo((w / "was-a-file").c_str(), 0600), 0);
  // Listed as a regular file although the path is now a FIFO, which nothing ever opens for
  // writing. A plain blocking open would hang here.
  WorkingFolderEntry swapped;
  swapped.LogicalPath = "was-a-file";
  swapped.PhysicalPath = (w / "was-a-file").string();
  swapped.Kind = WorkingFolderEntryKind::RegularFile;
  auto stream = DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<ListedSource>(std::vector<WorkingFolderEntry>{swapped}),
      std::make_shared<Blake3HashCalculator>(), 2, {}, {});
  try {
    while (stream.Next()) {
    }
    ADD_FAILURE() << "no failure";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to read file for diff hashing: '" +
                                             swapped.PhysicalPath + "' (logical: 'was-a-file')");
  }

  // Creating the stream with zero workers doesn't throw; the argument is checked once the first
  // record is asked for. That is why this call can stand outside the try.
  auto refused = Side(w.Path(), 0);
  try {
    refused.Next();
    ADD_FAILURE() << "no failure";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_STREQ(error.what(), "maxDegreeOfParallelism must be > 0.");
  }

  // A consumer that stops after the first record gets control back with records still queued.
  for (int i = 0; i < 300; ++i) WriteFile(w / fmt::format("f{}", i), "x");
  // The generator is destroyed at the end of the test, before the temporary folder, as it was
  // declared later. Its destructor must stop and join the workers; one left waiting to hand over a
  // record would hang the test here.
  auto early = Side(w.Path(), 4);
  ASSERT_TRUE(early.Next());
}

TEST(DiffAdapterForWorkingFolderTest, CancellationEndsTheStream) {
  test::TempDir w;
  for (int i = 0; i < 50; ++i) WriteFile(w / fmt::format("f{}", i), "x");
  std::stop_source cancel;
  auto stream = DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<WorkingFolderFileSource>(w.Str(), nullptr, false),
      std::make_shared<Blake3HashCalculator>(), 2, {}, cancel.get_token());
  ASSERT_TRUE(stream.Next());
  cancel.request_stop();
  // The loop allows for records that still come out after the stop request. A stream that simply
  // ended would fail the test, because the consumer could then take a partial side for a complete
  // one.
  EXPECT_THROW(
      {
        while (stream.Next()) {
        }
      },
      OperationCanceledError);
}

}  // namespace
}  // namespace kovra
