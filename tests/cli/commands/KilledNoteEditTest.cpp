#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"

// A note edit or autonote killed before its rename leaves ".note.md.<32 hex>.tmp" in the snapshot
// folder. The next command that takes the lock removes it, and every regular file of a durable
// replace's temporary name in R and R/tmp, but no link, folder or name that only looks like one.
namespace kovra {
namespace KOVRA_UNITY_ID {

using test::SnapshotWorkspace;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kHex = "0123456789abcdef0123456789abcdef";

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

bool HoldsNoteTemporary(const fs::path& folder) {
  for (const auto& name : Names(folder)) {
    if (name.starts_with(".note.md.") && name.ends_with(".tmp")) return true;
  }
  return false;
}

TEST(KilledNoteEditTest, TheNextCommandRemovesTheTemporaryFilesOfKilledRuns) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "a");
  const std::string older = w.Save();
  WriteFile(w / "a.txt", "b");
  const std::string newer = w.Save();
  const fs::path folder = w / (".kovra/snapshots/main/" + newer);
  const std::vector<std::vector<std::string>> killed{
      {"note", "@0", "append", "x"},
      {"note", "@0", "clear"},
      {"autonote", "--primary", "@0", "--secondary", older, "--append"},
  };
  for (const auto& args : killed) {
    SCOPED_TRACE(args[0] + " " + args.back());
    test::ProcessOptions options;
    options.workingDirectory = w.Root();
    // The first flush is the temporary file's.
    options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", "1"}};
    const auto r = test::RunKovra(args, options);
    ASSERT_EQ(r.exitCode, 128 + 9) << r.err;
    ASSERT_TRUE(HoldsNoteTemporary(folder));
    const auto next = w.Kovra({"history", "list"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(Names(folder), std::set<std::string>{"note.md"});
  }

  // Planted where kovra writes small files: its own shapes go, look-alikes stay.
  const fs::path kovra = w / ".kovra";
  WriteFile(w / "outside.txt", "the user's");
  for (const fs::path& at : {kovra, kovra / "tmp", folder}) {
    fs::create_directories(at);
    WriteFile(at / (".config.json." + kHex + ".tmp"), "killed");
    WriteFile(at / (".note.md." + kHex + ".tmp"), "killed");
    WriteFile(at / (".note.md." + kHex.substr(1) + ".tmp"), "not ours: 31 digits");
    WriteFile(at / ("note.md." + kHex + ".tmp"), "not ours: no dot");
    fs::create_directory(at / (".dir." + kHex + ".tmp"));
    fs::create_symlink(w / "outside.txt", at / (".link." + kHex + ".tmp"));
  }
  const auto next = w.Kovra({"history", "list"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  for (const fs::path& at : {kovra, kovra / "tmp", folder}) {
    SCOPED_TRACE(at.string());
    const auto names = Names(at);
    EXPECT_FALSE(names.contains(".config.json." + kHex + ".tmp"));
    EXPECT_FALSE(names.contains(".note.md." + kHex + ".tmp"));
    EXPECT_TRUE(names.contains(".note.md." + kHex.substr(1) + ".tmp"));
    EXPECT_TRUE(names.contains("note.md." + kHex + ".tmp"));
    EXPECT_TRUE(names.contains(".dir." + kHex + ".tmp"));
    EXPECT_TRUE(names.contains(".link." + kHex + ".tmp"));
  }
  EXPECT_EQ(test::ReadFile(w / "outside.txt"), "the user's");
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
