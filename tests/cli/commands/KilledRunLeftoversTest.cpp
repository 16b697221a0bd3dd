#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RepoFixture.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// What a killed save, fuse or repair prepare leaves (staged objects in the stores, a snapshot
// folder with only its note and no complete row) is removed by the next gc and by the next save
// under the lock, whether or not the marker R/tmp/save.running survived; the folders of complete
// snapshots and folders holding anything else, with or without a pending row, stay.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::string> StoreTemporaries(const SnapshotWorkspace& w) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(w / ".kovra/store")) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp") != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

struct Planted {
  std::string abandonedSave;   // folder of a pending row, holding note.md
  std::string abandonedFuse;   // folder without a row, holding note.md and a note's temporary
  std::string userFolder;      // folder without a row that holds a user's file: kept (or none)
  std::string pendingUserFolder;  // folder of a pending row that holds a user's file: kept
};

// gc refuses to run at all while a folder without a row holds anything but a note (it may be lost
// history), so the leftovers planted for gc come without the user's folder.
Planted Plant(const SnapshotWorkspace& w, std::int64_t millis, bool withUserFolder) {
  Planted p{RepoFixture::IdAt(millis), RepoFixture::IdAt(millis + 1),
            withUserFolder ? RepoFixture::IdAt(millis + 2) : std::string(),
            withUserFolder ? RepoFixture::IdAt(millis + 3) : std::string()};
  const std::string hex(64, 'A');
  WriteFile(w / (".kovra/store/cas/AA/AA/" + hex + ".zst.tmp_0123456789abcdef0123456789abcdef"),
            "x");
  WriteFile(w / (".kovra/store/trees/AA/AA/" + hex + ".ktree.zst.tmp.0123456789abcdef"), "x");
  WriteFile(w / (".kovra/store/repair/shards/AA/AA/" + hex +
                 ".kshard.tmp_0123456789abcdef0123456789abcdef"),
            "x");
  const fs::path snapshots = w / ".kovra/snapshots/main";
  WriteFile(snapshots / p.abandonedSave / "note.md", "\xEF\xBB\xBF");
  w.Sql("insert into snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
        "case_sensitive, created_utc_ticks, status) values('main', '" +
        p.abandonedSave + "', 'cas:1', '.kovra/snapshots/main/" + p.abandonedSave +
        "', 0, 1, 0, 0);");
  WriteFile(snapshots / p.abandonedFuse / "note.md", "\xEF\xBB\xBFmessage");
  WriteFile(snapshots / p.abandonedFuse / ".note.md.0123456789abcdef0123456789abcdef.tmp", "m");
  if (withUserFolder) {
    WriteFile(snapshots / p.userFolder / "note.md", "");
    WriteFile(snapshots / p.userFolder / "mine.txt", "keep me");
    WriteFile(snapshots / p.pendingUserFolder / "note.md", "");
    WriteFile(snapshots / p.pendingUserFolder / "mine.txt", "keep me too");
    w.Sql("insert into snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
          "case_sensitive, created_utc_ticks, status) values('main', '" +
          p.pendingUserFolder + "', 'cas:1', '.kovra/snapshots/main/" + p.pendingUserFolder +
          "', 0, 1, 0, 0);");
  }
  fs::remove(w / ".kovra/tmp/save.running");
  return p;
}

// The snapshots saved before, by id, with the text of their one file.
using History = std::map<std::string, std::string>;

void ExpectHistoryIntact(const SnapshotWorkspace& w, const History& history,
                         const std::string& label) {
  for (const auto& [id, text] : history) {
    EXPECT_TRUE(fs::exists(w / (".kovra/snapshots/main/" + id + "/note.md"))) << label << id;
    const fs::path out = w / ("out-" + label + "-" + id);
    const auto r = w.Kovra({"extract", "-o", out.string(), id});
    EXPECT_EQ(r.exitCode, 0) << label << " " << id << "\n" << r.err;
    EXPECT_EQ(ReadFile(out / "file.txt"), text) << label;
  }
}

void ExpectCleaned(const SnapshotWorkspace& w, const Planted& p, const History& history,
                   const std::string& label) {
  EXPECT_EQ(StoreTemporaries(w), std::vector<std::string>{}) << label;
  const fs::path snapshots = w / ".kovra/snapshots/main";
  EXPECT_FALSE(fs::exists(snapshots / p.abandonedSave)) << label;
  EXPECT_FALSE(fs::exists(snapshots / p.abandonedFuse)) << label;
  if (!p.userFolder.empty()) {
    EXPECT_EQ(ReadFile(snapshots / p.userFolder / "mine.txt"), "keep me") << label;
    EXPECT_EQ(ReadFile(snapshots / p.pendingUserFolder / "mine.txt"), "keep me too") << label;
  }
  ExpectHistoryIntact(w, history, label);
}

History SaveVersions(const SnapshotWorkspace& w, int count) {
  History history;
  for (int i = 0; i < count; ++i) {
    const std::string text = "version " + std::to_string(i);
    WriteFile(w / "file.txt", text);
    history.emplace(w.Save(), text);
  }
  return history;
}

TEST(KilledRunLeftoversTest, GcAndSaveRemovePlantedLeftoversWithoutTheMarker) {
  SnapshotWorkspace w;
  History history = SaveVersions(w, 2);

  // Leftovers of killed runs are newer than every snapshot they followed.
  const Planted forGc = Plant(w, 4'100'000'000'000, false);
  const auto gc = w.Kovra({"gc"});
  ASSERT_EQ(gc.exitCode, 0) << gc.err;
  ExpectCleaned(w, forGc, history, "gc");
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), "2");

  const Planted forSave = Plant(w, 4'100'000'100'000, true);
  WriteFile(w / "file.txt", "version 2");
  const std::string id = w.Save();
  history.emplace(id, "version 2");
  ExpectCleaned(w, forSave, history, "save");
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=0"), "0");
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), "3");
}

// A save killed right before one of its flushes, then a gc (which empties R/tmp and with it the
// marker), then a save: nothing of the killed save is left, and every earlier snapshot is whole.
TEST(KilledRunLeftoversTest, AKilledSaveLeavesNothingAfterGcAndSave) {
  bool leftStagedObjects = false;
  for (const char* step : {"1", "4", "6"}) {
    SnapshotWorkspace w;
    History history = SaveVersions(w, 1);
    for (int i = 0; i < 40; ++i) {
      WriteFile(w / ("bulk/f" + std::to_string(i)), std::string(70000 + i, static_cast<char>('a' + i % 26)));
    }
    ProcessOptions options;
    options.workingDirectory = w.Root();
    options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", step}};
    const auto killed = RunKovra({"save", "-m", "killed"}, options);
    ASSERT_EQ(killed.exitCode, 128 + 9) << step << "\n" << killed.err;
    leftStagedObjects = leftStagedObjects || !StoreTemporaries(w).empty();

    const auto gc = w.Kovra({"gc"});
    EXPECT_EQ(gc.exitCode, 0) << gc.err;
    EXPECT_EQ(StoreTemporaries(w), std::vector<std::string>{}) << step;
    const std::string id = w.Save();
    history.emplace(id, "version 0");
    EXPECT_EQ(StoreTemporaries(w), std::vector<std::string>{}) << step;
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(w / ".kovra/snapshots/main")) {
      ++folders;
    }
    EXPECT_EQ(folders, 2u) << step;
    ExpectHistoryIntact(w, history, std::string("step") + step);
  }
  // The early steps end the save at its note; a later one must catch staged chunk files.
  EXPECT_TRUE(leftStagedObjects);
}

}  // namespace
}  // namespace kovra::test
