#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/SqlitePageDamage.h"
#include "support/TempDir.h"

// filemeta.db is only a cache: when it cannot be read as a database, the save moves it aside as
// filemeta.db.bad (never deleting it), warns once, starts an empty cache and saves normally.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::RandomBytes;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

enum class Damage { RandomBytes, Fifo, EmptyPageHeader };

struct Garbage {
  const char* name;
  Damage damage;
};

// The case's name in the test's listing.
void PrintTo(const Garbage& garbage, std::ostream* out) { *out << garbage.name; }

// One damage per case, so the damages run side by side.
class DamagedFileMetaCacheGarbage : public ::testing::TestWithParam<Garbage> {};

TEST_P(DamagedFileMetaCacheGarbage, AGarbageCacheIsMovedAsideAndTheSaveSucceeds) {
  const Damage damage = GetParam().damage;
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  const fs::path cache = w / ".kovra/store/filemeta.db";
  fs::remove(cache.string() + "-shm");
  WriteFile(cache.string() + "-wal", "stale log");
  fs::remove(cache);
  std::string planted;
  switch (damage) {
    case Damage::RandomBytes:
      planted = RandomBytes(8192, 7);
      WriteFile(cache, planted);
      break;
    case Damage::Fifo:
      ASSERT_EQ(::mkfifo(cache.c_str(), 0644), 0);
      break;
    case Damage::EmptyPageHeader:
      planted = std::string("SQLite format 3") + '\0' + std::string(84, '\xFF');
      WriteFile(cache, planted);
      break;
  }
  WriteFile(w / "a.txt", "two");
  const auto r = w.Kovra({"save"});
  const std::string label = std::to_string(static_cast<int>(damage));
  ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.err;
  EXPECT_EQ(Count(r.err, "Warning: The file-metadata cache"), 1u) << label << "\n" << r.err;
  EXPECT_NE(r.err.find(cache.string() + ".bad"), std::string::npos) << r.err;
  if (!planted.empty()) {
    EXPECT_EQ(ReadFile(cache.string() + ".bad"), planted) << label;
  }
  EXPECT_EQ(ReadFile(cache.string() + ".bad-wal"), "stale log") << label;
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), "2") << label;

  // The new cache works: the next save succeeds without a warning and a second damage keeps
  // the first .bad file.
  WriteFile(w / "a.txt", "three");
  const auto next = w.Kovra({"save"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err.find("Warning"), std::string::npos) << next.err;
  WriteFile(cache, RandomBytes(100, 7));
  fs::remove(cache.string() + "-wal");
  fs::remove(cache.string() + "-shm");
  WriteFile(w / "a.txt", "four");
  EXPECT_EQ(w.Kovra({"save"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cache.string() + ".bad"));
  EXPECT_EQ(ReadFile(cache.string() + ".bad.2"), RandomBytes(100, 7));
}

INSTANTIATE_TEST_SUITE_P(DamagedFileMetaCacheTest, DamagedFileMetaCacheGarbage,
                         ::testing::Values(Garbage{"RandomBytes", Damage::RandomBytes},
                                           Garbage{"Fifo", Damage::Fifo},
                                           Garbage{"EmptyPageHeader", Damage::EmptyPageHeader}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cache that opens fine but holds a malformed page: the probe at opening passes, and the damage
// shows only when the save's lookups or its commit's write pass through that page. Either way the
// run succeeds, moves the file aside with one warning and leaves a cache the next save uses.
struct PageDamageRun {
  const char* name;
  std::vector<std::string> args;
  bool edit;
  const char* expectedOut;
};

const PageDamageRun kPageDamageRuns[] = {
    {"EditedSave", {"save"}, true, "Snapshot    : "},
    {"UnchangedFullSave", {"save", "--full"}, false, "Snapshot    : "},
    {"EditedAutosave", {"autosave"}, true, "Snapshot    : "},
    {"UnchangedAutosave", {"autosave"}, false, "No changes since "},
};

// The case's name in the test's listing.
void PrintTo(const PageDamageRun& run, std::ostream* out) { *out << run.name; }

// One run per case, so the runs go side by side.
class DamagedFileMetaCachePage : public ::testing::TestWithParam<PageDamageRun> {};

TEST_P(DamagedFileMetaCachePage, ADamagedPageFoundDuringTheRunIsMovedAsideAndTheRunSucceeds) {
  const PageDamageRun& c = GetParam();
  const std::string label = testing::PrintToString(c.args) + (c.edit ? " edited" : " unchanged");
  SnapshotWorkspace w;
  // Enough rows for a cache of many pages; the damaged one lies in the middle of the table.
  for (int i = 0; i < 600; ++i) {
    WriteFile(w / ("folder-" + std::to_string(i % 20) + "/a-somewhat-longer-file-name-" +
                   std::to_string(i) + ".txt"),
              fmt::format("content {}", i));
  }
  w.Save();
  const fs::path cache = w / ".kovra/store/filemeta.db";
  WriteGarbageIntoMiddlePage(cache);
  const std::string damaged = ReadFile(cache);
  if (c.edit) WriteFile(w / "folder-0/edited.txt", "new");

  const auto r = w.Kovra(c.args);
  ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.err;
  EXPECT_NE(r.out.find(c.expectedOut), std::string::npos) << label << "\n" << r.out;
  EXPECT_EQ(Count(r.err, "Warning: The file-metadata cache"), 1u) << label << "\n" << r.err;
  EXPECT_NE(r.err.find("Warning: The file-metadata cache '" + cache.string() +
                       "' is damaged and was moved aside to '" + cache.string() + ".bad'"),
            std::string::npos)
      << label << "\n" << r.err;
  EXPECT_NE(r.err.find("database disk image is malformed"), std::string::npos) << label;
  EXPECT_EQ(ReadFile(cache.string() + ".bad"), damaged) << label;
  const bool kept = c.edit || c.args[0] == "save";
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), kept ? "2" : "1") << label;

  WriteFile(w / "folder-1/second.txt", "more");
  const auto next = w.Kovra({"save"});
  ASSERT_EQ(next.exitCode, 0) << label << "\n" << next.err;
  EXPECT_EQ(next.err.find("Warning"), std::string::npos) << label << "\n" << next.err;
  const auto validate = w.Kovra({"validate", "@0"});
  EXPECT_EQ(validate.exitCode, 0) << label << "\n" << validate.out << validate.err;
}

INSTANTIATE_TEST_SUITE_P(DamagedFileMetaCacheTest, DamagedFileMetaCachePage,
                         ::testing::ValuesIn(kPageDamageRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A cache this user may not read would fail every save that looks a file up in it; it is set aside
// like a damaged one, untouched, and the save and the ones after it succeed. Root reads any file,
// so the runs drop the capabilities that let it.
TEST(DamagedFileMetaCacheTest, AnUnreadableCacheIsMovedAsideAndEverySaveSucceeds) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (::geteuid() == 0 && !fs::exists(setpriv)) {
    GTEST_SKIP() << "Running as root, and without setpriv the save could read any file.";
  }
  const auto saveWithoutOverride = [&](const SnapshotWorkspace& w) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
      argv = {setpriv, "--bounding-set=-dac_override,-dac_read_search"};
    }
    argv.push_back(KovraBinary());
    argv.push_back("save");
    ProcessOptions options;
    options.workingDirectory = w.Root();
    return RunProcess(argv, options);
  };
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  const fs::path cache = w / ".kovra/store/filemeta.db";
  const std::string content = ReadFile(cache);
  fs::permissions(cache, fs::perms::none);
  WriteFile(w / "a.txt", "two");

  const auto r = saveWithoutOverride(w);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "Warning: The file-metadata cache"), 1u) << r.err;
  EXPECT_NE(r.err.find(cache.string() + ".bad"), std::string::npos) << r.err;
  EXPECT_EQ(fs::status(cache.string() + ".bad").permissions(), fs::perms::none);
  fs::permissions(cache.string() + ".bad", fs::perms::owner_read);
  EXPECT_EQ(ReadFile(cache.string() + ".bad"), content);

  WriteFile(w / "a.txt", "three");
  const auto next = saveWithoutOverride(w);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err.find("Warning"), std::string::npos) << next.err;
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), "3");
}

}  // namespace
}  // namespace kovra::test
