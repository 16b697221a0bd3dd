#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// A link or a FIFO where kovra keeps a database or a parity shard is damage: the checking
// commands say so with exit code 6 and name the entry, and no command takes a FIFO in place of
// manifest.db for a database never saved.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

enum class Planted { LinkToACopy, Fifo };

// Puts a link to a copy of `entry` outside the repository, or a FIFO, in its place.
void Plant(const fs::path& entry, Planted planted, const fs::path& outside) {
  if (planted == Planted::LinkToACopy) {
    fs::copy_file(entry, outside / entry.filename());
    fs::remove(entry);
    fs::create_symlink(outside / entry.filename(), entry);
  } else {
    fs::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0) << entry;
  }
}

struct Case {
  std::string what;
  Planted planted;
  bool shard;  // a parity shard, else manifest.db
  std::vector<std::string> args;
  int exitCode;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Planted planted : {Planted::LinkToACopy, Planted::Fifo}) {
    const std::string what = planted == Planted::Fifo ? "a FIFO" : "a link";
    cases.push_back({what + " as manifest.db, verify", planted, false, {"verify", "@0"}, 6});
    cases.push_back({what + " as manifest.db, validate", planted, false, {"validate", "@0"}, 6});
    cases.push_back({what + " as manifest.db, history", planted, false, {"history"}, 1});
    cases.push_back({what + " as manifest.db, save", planted, false, {"save"}, 1});
    cases.push_back({what + " as manifest.db, restore", planted, false, {"restore", "@0"}, 1});
    cases.push_back(
        {what + " as a shard, repair verify", planted, true, {"repair", "verify", "@0"}, 6});
  }
  return cases;
}

TEST(RepositoryDamageExitCodeTest, ALinkOrFifoInPlaceOfADatabaseOrShardIsDamageNamedWithItsPath) {
  const SnapshotWorkspace master;
  WriteFile(master / "a.txt", "one\n");
  master.Save();
  WriteFile(master / "b.txt", "two\n");
  master.Save();
  const auto prepared = master.Kovra({"repair", "prepare", "@0"});
  ASSERT_EQ(prepared.exitCode, 0) << prepared.out << prepared.err;

  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const TempDir scratch;
    const fs::path w = scratch / "w";
    fs::copy(master.Root(), w, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(scratch / "outside");
    fs::path entry = w / ".kovra/store/manifests/manifest.db";
    if (c.shard) {
      for (const auto& file : fs::recursive_directory_iterator(w / ".kovra/store/repair/shards")) {
        if (file.path().extension() == ".kshard") entry = file.path();
      }
      ASSERT_EQ(entry.extension(), ".kshard");
    }
    Plant(entry, c.planted, scratch / "outside");
    ASSERT_FALSE(HasFatalFailure());

    ProcessOptions options;
    options.workingDirectory = w;
    const ProcessResult r = test::RunKovra(c.args, options);
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << said;
    EXPECT_NE(said.find(entry.string()), std::string::npos) << said;
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    EXPECT_EQ(said.find("kovra save' first"), std::string::npos) << said;
    EXPECT_EQ(said.find("not found"), std::string::npos) << said;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
