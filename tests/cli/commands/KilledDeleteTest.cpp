#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// A delete stages the snapshot's folder in R/tmp/trash/<space>/<id>[_<32 hex>]/snapshot-dir and
// then tombstones its row. Killed in between, it leaves the folder in the trash and the row live:
// the next command that takes the lock moves the folder back, so the snapshot is listed again
// and the gc that empties the trash cannot leave a row without its folder. A folder whose row was
// tombstoned is the delete's to finish, and gc removes it.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

TEST(KilledDeleteTest, AStagedFolderWhoseRowIsLiveGoesBackAndATombstonedOneGoes) {
  struct Case {
    const char* Label;
    const char* TrashRootSuffix;
    bool Committed;
  };
  const std::vector<Case> cases = {
      {"killed before its database step", "", false},
      {"killed before its database step, second root of the id",
       "_0123456789abcdef0123456789abcdef", false},
      {"killed after its database step", "", true},
  };
  for (const Case& c : cases) {
    SnapshotWorkspace w;
    WriteFile(w / "a.txt", "kept");
    const std::string kept = w.Save();
    WriteFile(w / "a.txt", "deleted");
    const std::string id = w.Save();
    const fs::path folder = w / (".kovra/snapshots/main/" + id);
    const fs::path staged =
        w / (".kovra/tmp/trash/main/" + id + c.TrashRootSuffix + "/snapshot-dir");
    if (c.Committed) {
      ASSERT_EQ(w.Kovra({"delete", id}).exitCode, 0) << c.Label;
      ASSERT_TRUE(fs::exists(staged / "note.md")) << c.Label;
    } else {
      fs::create_directories(staged.parent_path());
      fs::rename(folder, staged);
    }

    const auto history = w.Kovra({"history"});
    EXPECT_EQ(history.exitCode, 0) << c.Label << "\n" << history.err;
    EXPECT_EQ(Contains(history.err, "was moved back from the trash"), !c.Committed)
        << c.Label << "\n" << history.err;
    EXPECT_EQ(Contains(history.out, id), !c.Committed) << c.Label << "\n" << history.out;
    EXPECT_EQ(fs::exists(folder / "note.md"), !c.Committed) << c.Label;

    const auto gc = w.Kovra({"gc"});
    EXPECT_EQ(gc.exitCode, 0) << c.Label << "\n" << gc.err;
    EXPECT_FALSE(fs::exists(w / ".kovra/tmp/trash")) << c.Label;
    for (const std::string& snapshot :
         c.Committed ? std::vector<std::string>{kept} : std::vector<std::string>{kept, id}) {
      const auto verify = w.Kovra({"verify", snapshot});
      EXPECT_EQ(verify.exitCode, 0) << c.Label << "\n" << verify.out << verify.err;
      TempDir out;
      EXPECT_EQ(w.Kovra({"extract", "-o", (out / "x").string(), snapshot}).exitCode, 0)
          << c.Label;
    }
  }
}

}  // namespace
}  // namespace kovra::test
