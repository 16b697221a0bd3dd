#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// A manifest.db written by a newer kovra (schema_version 2): every command that reads or writes
// it refuses with a plain message and exit code 1, and the file keeps every byte.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

TEST(UnsupportedSchemaTest, EveryCommandOnTheManifestRefusesAndLeavesItByteIdentical) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  WriteFile(w / "a.txt", "two");
  w.Save();
  ASSERT_EQ(w.Kovra({"space", "create", "bb"}).exitCode, 0);
  ASSERT_EQ(w.Kovra({"save", "--space", "bb"}).exitCode, 0);
  w.Sql("update meta set value='2' where key='schema_version'; pragma wal_checkpoint(TRUNCATE);");
  const fs::path db = w / ".kovra/store/manifests/manifest.db";
  fs::remove(db.string() + "-wal");
  fs::remove(db.string() + "-shm");
  const std::string before = ReadFile(db);

  const std::vector<std::vector<std::string>> commands = {
      {"save"},
      {"history"},
      {"history", "--json"},
      {"extract", "-o", (w / "out").string(), "@0"},
      {"restore", "@0"},
      {"fuse", "@0", "@1"},
      {"note", "@0", "show"},
      {"delete", "@0"},
      {"gc"},
      {"space", "rename", "bb", "cc"},
      {"space", "delete", "bb"},
  };
  for (const auto& command : commands) {
    const auto r = w.Kovra(command);
    EXPECT_EQ(r.exitCode, 1) << command[0] << " " << (command.size() > 1 ? command[1] : "")
                             << "\n" << r.out << r.err;
    // `space delete` of a space with snapshot folders is refused before the database is read.
    if (command[0] != "space" || command[1] != "delete") {
      EXPECT_NE(r.err.find("schema version"), std::string::npos) << command[0] << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("Crash report"), std::string::npos) << command[0];
    EXPECT_EQ(ReadFile(db), before) << command[0];
  }
  EXPECT_TRUE(fs::is_directory(w / ".kovra/snapshots/bb"));
  EXPECT_FALSE(fs::exists(w / ".kovra/snapshots/cc"));
}

// The file-metadata cache of a newer kovra is refused the same way; a damaged one is only a lost
// cache (see DamagedFileMetaCacheTest).
TEST(UnsupportedSchemaTest, AFileMetaCacheOfANewerSchemaIsRefusedUntouched) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  const fs::path cache = w / ".kovra/store/filemeta.db";
  const auto set = RunProcess({"/usr/bin/sqlite3", cache.string(),
                               "pragma user_version=7; pragma wal_checkpoint(TRUNCATE);"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  fs::remove(cache.string() + "-wal");
  fs::remove(cache.string() + "-shm");
  const std::string before = ReadFile(cache);
  WriteFile(w / "a.txt", "two");
  const auto r = w.Kovra({"save"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("schema version 7"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(cache), before);
  EXPECT_FALSE(fs::exists(cache.string() + ".bad"));
  EXPECT_EQ(w.Sql("select count(*) from snapshots"), "1");
}

}  // namespace
}  // namespace kovra::test
