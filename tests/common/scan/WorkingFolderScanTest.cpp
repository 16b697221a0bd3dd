#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/ignore/AllowAllPathIgnoreFilter.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/MountPointTable.h"
#include "core/common/scan/ScopedWorkingFolderFileSource.h"
#include "core/common/scan/ListedNameExaminer.h"
#include "core/common/scan/ParallelWorkingFolderWalk.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderWalk.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Kind = WorkingFolderEntryKind;

const std::string kBadName = "bad\xff.txt";
const std::string kBadFolder = "baddir\xfe";
const std::string kBackslashName = "back\\slash.txt";

std::int64_t FixedTicks() { return *UtcTicks::TryParseRoundTrip("2025-03-01T14:25:01.0070001Z"); }

void SetFixedTime(const fs::path& path) {
  const timespec times[2] = {{1740839101, 7000150}, {1740839101, 7000150}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<WorkingFolderEntry> Collect(const IWorkingFolderFileSource& source,
                                        std::stop_token stop = {}) {
  std::vector<WorkingFolderEntry> entries;
  auto stream = source.EnumerateEntries(stop);
  WorkingFolderEntry entry;
  while (stream->Next(entry)) entries.push_back(entry);
  return entries;
}

// Every entry of the source's shared walk on `threads` threads; the first failure stops the
// others and is rethrown once all of them have ended.
std::vector<WorkingFolderEntry> CollectShared(const IWorkingFolderFileSource& source, int threads) {
  const auto walk = source.WalkInParallel();
  if (!walk) throw std::logic_error("The source cannot be walked by several threads.");
  class Gather final : public ParallelWorkingFolderWalk::Sink {
   public:
    Gather(std::mutex& mutex, std::vector<WorkingFolderEntry>& entries)
        : mutex_(mutex), entries_(entries) {}
    WorkingFolderEntry& Slot() override { return entry_; }
    void Keep() override {
      const std::lock_guard lock(mutex_);
      entries_.push_back(entry_);
    }

   private:
    std::mutex& mutex_;
    std::vector<WorkingFolderEntry>& entries_;
    WorkingFolderEntry entry_;
  };
  std::mutex mutex;
  std::vector<WorkingFolderEntry> entries;
  std::exception_ptr failure;
  std::stop_source stop;
  {
    std::vector<std::jthread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        Gather gather(mutex, entries);
        try {
          walk->Walk(gather, stop.get_token());
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          stop.request_stop();
        }
      });
    }
  }
  if (failure) std::rethrow_exception(failure);
  return entries;
}

// Walk order follows the file system's listing order, so lists are compared sorted; the order
// rules are checked separately by CheckBoundaries.
std::vector<WorkingFolderEntry> Sorted(std::vector<WorkingFolderEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.LogicalPath, a.SpecialKind, a.Kind) <
           std::tie(b.LogicalPath, b.SpecialKind, b.Kind);
  });
  return entries;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

std::string Describe(const std::vector<WorkingFolderEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.ToString() + "\n";
  return text;
}

// A folder's entry comes before its enter boundary, which comes before everything below it and
// its exit boundary after; the whole walk is framed by the root's boundaries.
void CheckBoundaries(const std::vector<WorkingFolderEntry>& entries, const std::string& rootPath,
                     bool rootEntryFirst) {
  std::map<std::string, std::size_t> enter;
  std::map<std::string, std::size_t> exit;
  std::map<std::string, std::size_t> own;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.IsDirectoryEnter()) {
      enter[e.LogicalPath] = i;
    } else if (e.IsDirectoryExit()) {
      exit[e.LogicalPath] = i;
    } else if (e.Kind == Kind::RealDirectory) {
      own[e.LogicalPath] = i;
    }
  }
  const std::size_t first = rootEntryFirst ? 1 : 0;
  ASSERT_GT(entries.size(), first);
  EXPECT_TRUE(entries[first].IsDirectoryEnter());
  EXPECT_EQ(entries[first].LogicalPath, rootPath);
  EXPECT_TRUE(entries.back().IsDirectoryExit());
  EXPECT_EQ(entries.back().LogicalPath, rootPath);
  for (const auto& [folder, at] : enter) {
    ASSERT_EQ(exit.count(folder), 1u) << folder;
    if (folder != rootPath) {
      ASSERT_EQ(own.count(folder), 1u) << folder;
      EXPECT_LT(own[folder], at) << folder;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const bool below = entries[i].LogicalPath.rfind(folder.empty() ? "" : folder + "/", 0) == 0 &&
                         entries[i].LogicalPath != folder;
      if (below) {
        EXPECT_GT(i, at) << entries[i].LogicalPath;
        EXPECT_LT(i, exit[folder]) << entries[i].LogicalPath;
      }
    }
  }
}

class WorkingFolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path w = w_.Path();
    test::WriteFile(w / "a.txt", "hello");
    SetFixedTime(w / "a.txt");
    test::WriteFile(w / "h1", "pair");
    SetFixedTime(w / "h1");
    ASSERT_EQ(mkfifo((w / "fifo").c_str(), 0600), 0);
    fs::create_symlink("missing-target", w / "dangling");
    fs::create_directory(w / "sub");
    fs::create_directory_symlink("sub", w / "dirlink");
    longTarget_.clear();
    while (longTarget_.size() < 4093) longTarget_ += "x/";
    longTarget_ += "yz";
    longTarget_.resize(4095);  // the longest link text Linux stores
    fs::create_symlink(longTarget_, w / "long");
    test::WriteFile(w / kBackslashName, "b");
    SetFixedTime(w / kBackslashName);
    test::WriteFile(w / kBadName, "c");
    test::WriteFile(w / ".kovra/config.json", "{}");
    test::WriteFile(w / ".kovrax", "not the repository");
    SetFixedTime(w / ".kovrax");
    fs::create_hard_link(w / "h1", w / "sub/h2");
    test::WriteFile(w / "sub/.kovra/inner.txt", "deep");
    SetFixedTime(w / "sub/.kovra/inner.txt");
    test::WriteFile(w / "sub" / kBadFolder / "child.txt", "never listed");
    fs::create_directory(w / "empty");
  }

  WorkingFolderEntry Entry(const std::string& logical, Kind kind, std::int64_t length = 0,
                           std::optional<std::string> target = std::nullopt,
                           std::optional<std::string> special = std::nullopt) const {
    WorkingFolderEntry e;
    e.LogicalPath = logical;
    e.PhysicalPath = (w_.Path() / logical).string();
    e.Kind = kind;
    e.Length = length;
    e.LastWriteTimeUtc = kind == Kind::RegularFile || kind == Kind::Hardlink ? FixedTicks() : 0;
    e.LinkTarget = std::move(target);
    e.SpecialKind = std::move(special);
    return e;
  }

  WorkingFolderEntry Boundary(const std::string& logical, bool isExit) const {
    return WorkingFolderFileSource::CreateDirectoryBoundaryEntry(
        logical, logical.empty() ? w_.Str() : (w_.Path() / logical).string(), isExit);
  }

  std::vector<WorkingFolderEntry> ExpectedFullScan() const {
    return {
        Entry("a.txt", Kind::RegularFile, 5),
        Entry("h1", Kind::RegularFile, 4),
        Entry("fifo", Kind::SpecialFile, 0, std::nullopt, "fifo"),
        Entry("dangling", Kind::SymlinkUnknown, 0, "missing-target"),
        Entry("dirlink", Kind::SymlinkDirectory, 0, "sub"),
        Entry("long", Kind::SymlinkUnknown, 0, longTarget_),
        Entry(kBackslashName, Kind::RegularFile, 1),
        Entry(kBadName, Kind::SpecialFile, 0, std::nullopt, "invalid_utf8_name"),
        Entry(".kovrax", Kind::RegularFile, 18),
        Entry("sub", Kind::RealDirectory),
        Entry("empty", Kind::RealDirectory),
        Entry("sub/h2", Kind::Hardlink, 4),
        Entry("sub/.kovra", Kind::RealDirectory),
        Entry("sub/.kovra/inner.txt", Kind::RegularFile, 4),
        Entry("sub/" + kBadFolder, Kind::SpecialFile, 0, std::nullopt, "invalid_utf8_name"),
    };
  }

  test::TempDir w_;
  std::string longTarget_;
};

TEST_F(WorkingFolderScanTest, FullScanReportsEveryKindOnce) {
  const auto entries = Collect(WorkingFolderFileSource(w_.Str(), nullptr, false));
  EXPECT_EQ(Sorted(entries), Sorted(ExpectedFullScan())) << Describe(entries);
  // The root's own entries come before any sub-folder's contents.
  const auto firstDeep = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.LogicalPath.find('/') != std::string::npos;
  });
  EXPECT_EQ(std::count_if(firstDeep, entries.end(),
                          [](const auto& e) { return e.LogicalPath.find('/') == std::string::npos; }),
            0);
}

TEST_F(WorkingFolderScanTest, FullScanWithBoundariesFramesEveryFolder) {
  const auto entries = Collect(WorkingFolderFileSource(w_.Str(), nullptr, true));
  auto expected = ExpectedFullScan();
  for (const char* folder : {"", "sub", "sub/.kovra", "empty"}) {
    expected.push_back(Boundary(folder, false));
    expected.push_back(Boundary(folder, true));
  }
  EXPECT_EQ(Sorted(entries), Sorted(expected)) << Describe(entries);
  CheckBoundaries(entries, "", false);
}

// What a walk that leaves regular files to their reader must report: those unexamined (no size,
// no time, no second-name test), everything else as a full walk reports it, under the same
// ignore rules, also for folders whose names were listed ahead by the helpers.
TEST_F(WorkingFolderScanTest, FilesLeftToTheReaderComeUnexaminedAndEverythingElseAsAlways) {
  for (int i = 0; i < 3; ++i) test::WriteFile(w_ / "sub" / fmt::format("deep{}", i) / "f", "x");
  test::WriteFile(w_ / "kovraignore.json",
                  R"({"exclude": ["fifo", "kovraignore.json"], "excludeFiles": ["*.txt"]})");
  const auto unexamined = [](std::vector<WorkingFolderEntry> entries) {
    for (WorkingFolderEntry& e : entries) {
      if (e.Kind != Kind::RegularFile && e.Kind != Kind::Hardlink) continue;
      e.Kind = Kind::RegularFile;
      e.Length = WorkingFolderEntry::kLeftToReader;
      e.LastWriteTimeUtc = 0;
    }
    return Sorted(std::move(entries));
  };
  for (const bool ignoring : {false, true}) {
    const auto filter = ignoring ? KovraIgnoreConfig::Load(w_.Str()) : nullptr;
    for (const bool boundaries : {false, true}) {
      const auto walked = Collect(WorkingFolderFileSource(w_.Str(), filter, boundaries));
      const auto read =
          Collect(WorkingFolderFileSource(w_.Str(), filter, boundaries, true,
                                          WorkingFolderFileSource::FileLooks::Reader));
      EXPECT_EQ(Sorted(read), unexamined(walked)) << ignoring << boundaries << Describe(read);
      const bool hasFile = std::any_of(read.begin(), read.end(), [](const auto& e) {
        return e.LogicalPath == "sub/deep2/f" && e.Length == WorkingFolderEntry::kLeftToReader;
      });
      EXPECT_TRUE(hasFile) << Describe(read);
      if (boundaries) CheckBoundaries(read, "", false);
    }
  }
}

// A walk shared by threads reports what the in-order walk that leaves files to their readers
// reports, under the same ignore rules, with the files' folders held for their readers; only
// that kind of scan can be shared.
TEST_F(WorkingFolderScanTest, AWalkSharedByThreadsReportsWhatTheInOrderWalkReports) {
  for (int i = 0; i < 3; ++i) test::WriteFile(w_ / "sub" / fmt::format("deep{}", i) / "f", "x");
  test::WriteFile(w_ / "kovraignore.json",
                  R"({"exclude": ["fifo", "sub/deep1", "!sub/deep1/f", "kovraignore.json"],
                      "excludeFiles": ["*.txt"]})");
  for (const bool ignoring : {false, true}) {
    const WorkingFolderFileSource source(w_.Str(), ignoring ? KovraIgnoreConfig::Load(w_.Str())
                                                            : nullptr,
                                         false, true, WorkingFolderFileSource::FileLooks::Reader);
    const auto inOrder = Sorted(Collect(source));
    for (const int threads : {1, 4}) {
      const auto shared = Sorted(CollectShared(source, threads));
      EXPECT_EQ(shared, inOrder) << ignoring << threads << Describe(shared);
      for (const WorkingFolderEntry& e : shared) {
        EXPECT_EQ(e.Folder != nullptr, e.Kind == Kind::RegularFile) << e.ToString();
      }
    }
  }
  EXPECT_EQ(WorkingFolderFileSource(w_.Str(), nullptr, false).WalkInParallel(), nullptr);
  EXPECT_EQ(WorkingFolderFileSource(w_.Str(), nullptr, true, true,
                                    WorkingFolderFileSource::FileLooks::Reader)
                .WalkInParallel(),
            nullptr);
}

TEST_F(WorkingFolderScanTest, ScopedScanReportsWorkspacePathsAndKeepsADeeperKovraFolder) {
  const ScopedWorkingFolderFileSource source((w_.Path() / "sub").string(), "/sub/",
                                             AllowAllPathIgnoreFilter::Instance(), true, true);
  EXPECT_EQ(source.Prefix(), "sub");
  const auto entries = Collect(source);
  std::vector<WorkingFolderEntry> expected = {
      Entry("sub", Kind::RealDirectory),
      Boundary("sub", false),
      // The other name of the pair lies outside the scope, so this walk meets this one first.
      Entry("sub/h2", Kind::RegularFile, 4),
      Entry("sub/.kovra", Kind::RealDirectory),
      Boundary("sub/.kovra", false),
      Entry("sub/.kovra/inner.txt", Kind::RegularFile, 4),
      Boundary("sub/.kovra", true),
      Entry("sub/" + kBadFolder, Kind::SpecialFile, 0, std::nullopt, "invalid_utf8_name"),
      Boundary("sub", true),
  };
  EXPECT_EQ(entries.front(), expected.front());
  EXPECT_EQ(Sorted(entries), Sorted(expected)) << Describe(entries);
  CheckBoundaries(entries, "sub", true);
}

TEST_F(WorkingFolderScanTest, ScopedScanOfTheWorkspaceRootStillSkipsTheRepository) {
  const ScopedWorkingFolderFileSource source(w_.Str(), "", AllowAllPathIgnoreFilter::Instance(),
                                             false, false);
  EXPECT_EQ(Sorted(Collect(source)), Sorted(ExpectedFullScan()));
}

TEST_F(WorkingFolderScanTest, IgnoreRulesHideEntriesAndTheHintEntersHiddenFolders) {
  test::WriteFile(w_ / "kovraignore.json",
                  R"({"exclude": ["sub", "!sub/.kovra/inner.txt", "dangling/", "fifo", "long",
                                  "kovraignore.json"],
                      "excludeFiles": ["*.txt"]})");
  const auto filter = KovraIgnoreConfig::Load(w_.Str());
  const auto entries = Collect(WorkingFolderFileSource(w_.Str(), filter, true));
  std::vector<std::string> paths;
  for (const auto& e : entries) {
    paths.push_back(e.LogicalPath + (e.SpecialKind ? "|" + *e.SpecialKind : ""));
  }
  std::sort(paths.begin(), paths.end());
  // sub is hidden but entered for the include below it: boundaries, no entry of its own. The
  // dangling link is judged as a folder, so "dangling/" hides it; the name that is not UTF-8 is
  // judged by its bytes and hidden by "*.txt".
  const std::vector<std::string> expected = {
      "|__dir_enter", "|__dir_exit", ".kovrax", "dirlink", "empty", "empty|__dir_enter",
      "empty|__dir_exit", "h1", "sub/.kovra", "sub/.kovra/inner.txt", "sub/.kovra|__dir_enter",
      "sub/.kovra|__dir_exit", "sub/" + kBadFolder + "|invalid_utf8_name", "sub/h2",
      "sub|__dir_enter", "sub|__dir_exit"};
  EXPECT_EQ(paths, Sorted(expected));
}

TEST_F(WorkingFolderScanTest, ScopedScanJudgesByWorkspacePathsAndNeverEntersHiddenFolders) {
  test::WriteFile(w_ / "sub/build/out.o", "x");
  test::WriteFile(w_ / "kovraignore.json",
                  R"({"exclude": ["sub/build", "sub/.kovra", "!sub/.kovra/inner.txt"]})");
  const auto filter = KovraIgnoreConfig::Load(w_.Str());
  std::vector<std::string> paths;
  for (const auto& e : Collect(ScopedWorkingFolderFileSource((w_.Path() / "sub").string(),
                                                             "sub\\", filter, false, true))) {
    paths.push_back(e.LogicalPath);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"sub", "sub/" + kBadFolder, "sub/h2"}));

  // A hidden scope folder is not reported, but the walk below it still runs.
  test::WriteFile(w_ / "kovraignore.json", R"({"exclude": ["sub"]})");
  paths.clear();
  for (const auto& e : Collect(ScopedWorkingFolderFileSource(
           (w_.Path() / "sub").string(), "sub", KovraIgnoreConfig::Load(w_.Str()), false, true))) {
    paths.push_back(e.LogicalPath);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"sub/.kovra", "sub/.kovra/inner.txt",
                                             "sub/" + kBadFolder, "sub/build", "sub/build/out.o",
                                             "sub/h2"}));
}

TEST_F(WorkingFolderScanTest, AnUnreadableFolderEndsTheWalkWithAccessDenied) {
  test::WriteFile(w_ / "locked/secret.txt", "x");
  fs::permissions(w_ / "locked", fs::perms::none);
  const std::string locked = (w_.Path() / "locked").string();
  test::RunWithoutPermissionOverride([&] {
    try {
      Collect(WorkingFolderFileSource(w_.Str(), nullptr, false));
      ADD_FAILURE() << "the walk went past an unreadable folder";
    } catch (const AccessDeniedError& e) {
      EXPECT_EQ(std::string(e.what()), "Access to the path '" + locked + "' is denied.");
    }
  });
  fs::permissions(w_ / "locked", fs::perms::owner_all);
}

TEST_F(WorkingFolderScanTest, AnUnreadableFolderEndsASharedWalkWithAccessDenied) {
  for (int i = 0; i < 40; ++i) test::WriteFile(w_ / fmt::format("open{}/f", i), "x");
  test::WriteFile(w_ / "locked/secret.txt", "x");
  fs::permissions(w_ / "locked", fs::perms::none);
  const std::string locked = (w_.Path() / "locked").string();
  const WorkingFolderFileSource source(w_.Str(), nullptr, false, true,
                                       WorkingFolderFileSource::FileLooks::Reader);
  test::RunWithoutPermissionOverride([&] {
    try {
      CollectShared(source, 4);
      ADD_FAILURE() << "the walk went past an unreadable folder";
    } catch (const AccessDeniedError& e) {
      EXPECT_EQ(std::string(e.what()), "Access to the path '" + locked + "' is denied.");
    }
  });
  fs::permissions(w_ / "locked", fs::perms::owner_all);
}

// Folders are handed from thread to thread; none may be listed twice or left behind, whichever
// thread takes which.
TEST(WorkingFolderSharedWalkTest, EveryFolderOfADeepTreeIsListedOnce) {
  test::TempDir w;
  std::vector<std::string> expected;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 4; ++c) {
        const std::string folder = fmt::format("a{}/b{}/c{}", a, b, c);
        test::WriteFile(w / folder / "f", "x");
        expected.push_back(folder + "/f");
        expected.push_back(folder);
      }
      expected.push_back(fmt::format("a{}/b{}", a, b));
    }
    expected.push_back(fmt::format("a{}", a));
  }
  const WorkingFolderFileSource source(w.Str(), nullptr, false, true,
                                       WorkingFolderFileSource::FileLooks::Reader);
  for (const int threads : {2, 8}) {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::string> paths;
      for (const WorkingFolderEntry& e : CollectShared(source, threads)) paths.push_back(e.LogicalPath);
      EXPECT_EQ(Sorted(paths), Sorted(expected)) << threads;
    }
  }
}

TEST(WorkingFolderScanErrorTest, AMissingRootFailsBeforeAnyEntry) {
  test::TempDir temp;
  const std::string root = (temp.Path() / "missing").string();
  try {
    Collect(WorkingFolderFileSource(root, nullptr, true));
    FAIL();
  } catch (const AccessDeniedError&) {
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "lstat failed (not found). Path='" + root + "', errno=2");
  }
  try {
    WorkingFolderFileSource(root, nullptr, false, true, WorkingFolderFileSource::FileLooks::Reader)
        .WalkInParallel();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "lstat failed (not found). Path='" + root + "', errno=2");
  }
  try {
    WorkingFolderFileSource(" ", nullptr, false);
    FAIL();
  } catch (const ArgumentNullError& e) {
    EXPECT_EQ(e.ParamName(), "rootDirectory");
  }
}

TEST(WorkingFolderScanErrorTest, AnEmptyRootWithBoundariesGivesOnlyTheRootFrame) {
  test::TempDir temp;
  const auto entries = Collect(WorkingFolderFileSource(temp.Str(), nullptr, true));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], WorkingFolderFileSource::CreateDirectoryBoundaryEntry("", temp.Str(), false));
  EXPECT_EQ(entries[1], WorkingFolderFileSource::CreateDirectoryBoundaryEntry("", temp.Str(), true));
}

TEST(WorkingFolderScanErrorTest, AFolderThatVanishesBeforeItIsListedIsReportedAsVanished) {
  for (const bool boundaries : {true, false}) {
    SCOPED_TRACE(boundaries);
    test::TempDir temp;
    test::WriteFile(temp / "gone/inner.txt", "x");
    test::WriteFile(temp / "kept.txt", "k");
    const WorkingFolderFileSource source(temp.Str(), nullptr, boundaries);
    auto stream = source.EnumerateEntries({});
    std::vector<std::string> seen;
    WorkingFolderEntry entry;
    while (stream->Next(entry)) {
      seen.push_back(entry.LogicalPath + "|" + entry.SpecialKind.value_or(""));
      // Its parent has listed it; it goes before its own listing is opened.
      if (entry.LogicalPath == "gone" && !entry.SpecialKind) fs::remove_all(temp / "gone");
    }
    std::vector<std::string> expected{"gone|", "kept.txt|", "gone|vanished_folder"};
    if (boundaries) {
      expected = {"|__dir_enter", "gone|", "kept.txt|", "gone|__dir_enter",
                  "gone|vanished_folder", "|__dir_exit"};
    }
    EXPECT_EQ(Sorted(seen), Sorted(expected));
    if (boundaries) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "gone|__dir_exit"), 0);
    }
  }
}

// Reading on in a folder that was deleted after its listing began fails with ENOENT; the walk
// keeps what it listed and goes on with the rest of the tree.
TEST(WorkingFolderScanErrorTest, AFolderDeletedWhileItIsListedEndsItsListingAndTheWalkGoesOn) {
  test::TempDir temp;
  for (int i = 0; i < 600; ++i) test::WriteFile(temp / "big" / fmt::format("f{}", i), "x");
  test::WriteFile(temp / "kept.txt", "k");
  const WorkingFolderFileSource source(temp.Str(), nullptr, false);
  auto stream = source.EnumerateEntries({});
  bool keptSeen = false;
  bool deleted = false;
  WorkingFolderEntry entry;
  while (stream->Next(entry)) {
    keptSeen = keptSeen || entry.LogicalPath == "kept.txt";
    if (!deleted && entry.LogicalPath.starts_with("big/")) {
      fs::remove_all(temp / "big");
      deleted = true;
    }
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(keptSeen);
}

TEST(WorkingFolderScanErrorTest, CancellationAndEarlyStopEndTheWalk) {
  test::TempDir temp;
  for (int i = 0; i < 20; ++i) test::WriteFile(temp / fmt::format("d{}", i) / "f", "x");
  std::stop_source stop;
  const WorkingFolderFileSource source(temp.Str(), nullptr, false);
  auto stream = source.EnumerateEntries(stop.get_token());
  WorkingFolderEntry entry;
  ASSERT_TRUE(stream->Next(entry));
  stop.request_stop();
  EXPECT_THROW(stream->Next(entry), OperationCanceledError);
  // A stream dropped half-way closes its listing; the source walks afresh.
  auto partial = source.EnumerateEntries({});
  ASSERT_TRUE(partial->Next(entry));
  partial.reset();
  EXPECT_EQ(Collect(source).size(), 40u);
}

TEST(WorkingFolderProbeTest, DescribesOnePathWithoutWalking) {
  test::TempDir temp;
  test::WriteFile(temp / "file", "abc");
  fs::create_hard_link(temp / "file", temp / "other-name");
  ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);
  fs::create_symlink("file", temp / "link");
  EXPECT_FALSE(WorkingFolderFileSource::ProbeSingleEntry("x", (temp / "missing").string()));
  EXPECT_FALSE(WorkingFolderFileSource::ProbeSingleEntry("x", (temp / "file/under").string()));
  const auto pipe = WorkingFolderFileSource::ProbeSingleEntry("p", (temp / "pipe").string());
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->Kind, Kind::SpecialFile);
  EXPECT_EQ(pipe->SpecialKind, "fifo");
  const auto file = WorkingFolderFileSource::ProbeSingleEntry("f", (temp / "other-name").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Kind, Kind::RegularFile);
  EXPECT_EQ(file->Length, 3);
  const auto link = WorkingFolderFileSource::ProbeSingleEntry("l", (temp / "link").string());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Kind, Kind::SymlinkFile);
  EXPECT_EQ(link->LinkTarget, "file");
  const auto folder = WorkingFolderFileSource::ProbeSingleEntry("d", temp.Str());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Kind, Kind::RealDirectory);
  EXPECT_THROW(WorkingFolderFileSource::ProbeSingleEntry("", temp.Str()), ArgumentNullError);
}

TEST(MountPointTableTest, KeepsMountPointsBelowTheRootAsLogicalPaths) {
  test::TempDir temp;
  test::WriteFile(temp / "mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/vda rw\n"
                  "23 22 0:5 / /w rw - tmpfs tmpfs rw\n"
                  "24 22 0:6 / /w/data rw - tmpfs tmpfs rw\n"
                  "25 22 0:7 / /w/with\\040space/ rw - tmpfs tmpfs rw\n"
                  "26 22 0:8 / /wx rw - tmpfs tmpfs rw\n"
                  "short line\n\n");
  const auto info = (temp / "mountinfo").string();
  EXPECT_EQ(MountPointTable::BuildUnderRoot("/w/", info),
            (std::unordered_set<std::string>{"data", "with space"}));
  EXPECT_EQ(MountPointTable::BuildUnderRoot("/", info),
            (std::unordered_set<std::string>{"w", "w/data", "w/with space", "wx"}));
  EXPECT_TRUE(MountPointTable::BuildUnderRoot("/w", (temp / "missing").string()).empty());
  EXPECT_EQ(MountPointTable::Unescape("a\\134b\\011c\\9"), "a\\b\tc\\9");
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// A link that changes its kind between its lstat and the read of its target is what stands there
// at read time, or absent: never a failed scan.
TEST(WorkingFolderLinkChangeTest, ALinkReplacedWhileReadIsWhatStandsThereOrAbsent) {
  const struct {
    std::string name;
    std::function<void(const fs::path&)> replace;
    Kind kind;
    const char* special;
  } cases[] = {
      {"file", [](const fs::path& p) { test::WriteFile(p, "12345"); }, Kind::RegularFile, nullptr},
      {"gone", [](const fs::path&) {}, Kind::SpecialFile, WorkingFolderEntry::kVanished},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, Kind::SpecialFile,
       WorkingFolderEntry::kVanished},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       Kind::SpecialFile, WorkingFolderEntry::kFifo},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir / c.name;
    fs::create_symlink("target", path);
    struct stat seen {};
    ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
    fs::remove(path);
    c.replace(path);
    WorkingFolderEntry entry;
    entry.PhysicalPath = path.string();
    ListedNameExaminer::DescribeNonFolder(AT_FDCWD, path.c_str(), seen, Kind::SymlinkUnknown,
                                         entry);
    EXPECT_EQ(entry.Kind, c.kind) << c.name;
    EXPECT_EQ(entry.SpecialKind.value_or(""), c.special ? c.special : "") << c.name;
    EXPECT_FALSE(entry.LinkTarget) << c.name;
    if (c.kind == Kind::RegularFile) {
      EXPECT_EQ(entry.Length, 5) << c.name;
    }
  }
}

}  // namespace
}  // namespace kovra
