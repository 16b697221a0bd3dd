#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/KovraPaths.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// What the commands say when manifest.db cannot be opened for a reason of the machine's or the
// repository's, not SQLite's: one message that names what is wrong.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A folder in manifest.db's place, after a delete left its trash: history keeps its one line for
// a database that is not there, and every other command names the folder once, without the
// warning of the interrupted-delete check before it and without SQLite's words.
TEST(DatabaseInPlaceMessagesTest, AFolderInPlaceOfTheDatabaseIsNamedOnce) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  WriteFile(w / "b.txt", "two");
  w.Save();
  ASSERT_EQ(w.Kovra({"delete", "@1"}).exitCode, 0);
  const std::string db = KovraPaths::GetManifestDbPath(w.Root().string());
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
  fs::create_directory(db);

  const auto history = w.Kovra({"history", "list"});
  EXPECT_EQ(history.exitCode, 4);
  EXPECT_EQ(history.err, "manifest.db is missing: " + db + "\n");

  TempDir out;
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"save"}, {"gc"}, {"verify", "@0"},
        {"extract", "-o", (out / "x").string(), "@0"}}) {
    const auto r = w.Kovra(run);
    EXPECT_NE(r.exitCode, 0) << run.front();
    EXPECT_THAT(r.err, HasSubstr("'" + db + "' is damaged: it is a folder")) << run.front();
    EXPECT_THAT(r.err, Not(HasSubstr("Warning"))) << run.front() << "\n" << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("unable to open"))) << run.front() << "\n" << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("disk I/O error"))) << run.front() << "\n" << r.err;
  }
  const auto gc = w.Kovra({"gc"});
  EXPECT_THAT(gc.err, HasSubstr("Error: GC failed. The database '" + db + "' is damaged"));
}

// Databases below a repository are reached through /proc/self/fd. Without it a command says what
// it needs in one line, not "unable to open database file".
TEST(DatabaseInPlaceMessagesTest, WithoutProcTheCommandSaysItNeedsProc) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  const std::string unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare)) GTEST_SKIP() << "unshare is not installed";
  // The shell hides its own descriptor folder and becomes kovra, which keeps its process id.
  std::ostringstream script;
  script << "cd '" << w.Root().string() << "' || exit 97\n"
         << "mount -t tmpfs tmpfs /proc/$$/fd 2>/dev/null || exit 98\n"
         << "exec '" << KovraBinary() << "' history list\n";
  const auto r = RunProcess({unshare, "-m", "--propagation", "private", "/bin/sh", "-c",
                             script.str()});
  if (r.exitCode == 98) GTEST_SKIP() << "/proc/self/fd cannot be hidden here (no right to mount)";
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("kovra needs /proc mounted")) << r.err;
  EXPECT_EQ(LineCount(r.err), 1u) << r.err;
}

}  // namespace
}  // namespace kovra::test
