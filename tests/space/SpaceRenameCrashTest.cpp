#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/CrashStepSlice.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// `space rename dev feature` killed right before each of its renames and flushes, then followed by
// what a user would do next (create either name again, save into a space, read history, list
// spaces, collect garbage, finish the rename): no snapshot is ever lost or hidden, and nothing
// stays wedged.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

struct Repository {
  std::vector<std::string> ids;  // the snapshots of "dev"
};

Repository MakeRepository(const SnapshotWorkspace& w) {
  Repository repo;
  EXPECT_EQ(w.Kovra({"space", "create", "dev"}).exitCode, 0);
  EXPECT_EQ(w.Kovra({"space", "use", "dev"}).exitCode, 0);
  for (const char* text : {"one", "two"}) {
    WriteFile(w / "file.txt", text);
    const auto r = w.Kovra({"save", "--space", "dev"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    repo.ids.push_back(SnapshotIdOf(r));
  }
  return repo;
}

// Where each original snapshot is now: its row's space, which must hold its folder too.
void ExpectEverySnapshotListedAndExtractable(const SnapshotWorkspace& w, const Repository& repo,
                                             const std::string& label) {
  for (const auto& id : repo.ids) {
    const std::string space =
        w.Sql("select space from snapshots where status=1 and snapshot_id='" + id + "'");
    ASSERT_FALSE(space.empty()) << label << ": " << id;
    EXPECT_TRUE(fs::is_directory(w / (".kovra/snapshots/" + space + "/" + id))) << label;
    const auto history = w.Kovra({"history", "--space", space});
    EXPECT_NE(history.out.find(id), std::string::npos) << label << "\n" << history.out;
    const fs::path out = w / ("out-" + id);
    const auto extract = w.Kovra({"extract", "-o", out.string(), "--space", space, id});
    EXPECT_EQ(extract.exitCode, 0) << label << "\n" << extract.err;
  }
  for (const auto& entry : fs::directory_iterator(w / ".kovra/snapshots")) {
    EXPECT_EQ(entry.path().filename().string().rfind("__tmp_rename_", 0), std::string::npos)
        << label;
  }
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/space-rename.journal")) << label;
}

// Every durable step of the rename, shared out over slices that ctest runs side by side.
constexpr int kSlices = 8;

class SpaceRenameKillSlice : public ::testing::TestWithParam<int> {};

TEST_P(SpaceRenameKillSlice, KilledAtEveryDurableStepTheNextCommandsKeepEverySnapshot) {
  const SnapshotWorkspace made;
  const Repository repo = MakeRepository(made);
  ASSERT_FALSE(HasFailure());
  bool completed = false;
  for (const int step : CrashStepSlice(GetParam(), kSlices, 64)) {
    const SnapshotWorkspace w(SnapshotWorkspace::CopyOf{made});
    const std::string label = fmt::format("killed at step {}", step);
    const auto rename = w.Kovra({"space", "rename", "dev", "feature"},
                                {{"KOVRA_TEST_CRASH_AT_STEP", std::to_string(step)}});
    completed = rename.exitCode == 0;
    if (!completed) {
      ASSERT_EQ(rename.exitCode, 128 + 9) << label << "\n" << rename.err;
    }

    // What the user tries next; the name to create alternates between the two.
    const std::string created = step % 2 == 0 ? "dev" : "feature";
    const auto create = w.Kovra({"space", "create", created});
    WriteFile(w / "file.txt", label);
    const auto save = w.Kovra({"save", "--space", created});
    EXPECT_EQ(save.exitCode, 0) << label << "\n" << create.err << save.err;
    EXPECT_EQ(w.Kovra({"history"}).exitCode, 0) << label;
    const auto list = w.Kovra({"space", "list"});
    EXPECT_EQ(list.exitCode, 0) << label;
    ExpectEverySnapshotListedAndExtractable(w, repo, label);
    const auto gc = w.Kovra({"gc"});
    EXPECT_EQ(gc.exitCode, 0) << label << "\n" << gc.err;
    if (completed) break;
  }
  EXPECT_TRUE(completed) << "the rename never ran to its end";
}

INSTANTIATE_TEST_SUITE_P(SpaceRenameCrashTest, SpaceRenameKillSlice, ::testing::Range(0, kSlices));

// A journal that names a space whose history sits in the temporary folder keeps that name from
// being created again while the rename cannot be finished.
TEST(SpaceRenameCrashTest, CreateRefusesANameOfAnUnresolvableRename) {
  SnapshotWorkspace w;
  const Repository repo = MakeRepository(w);
  fs::create_directories(w / ".kovra/tmp");
  WriteFile(w / ".kovra/tmp/space-rename.journal",
            "dev\nfeature\n__tmp_rename_0123456789abcdef0123456789abcdef\n1\n");
  fs::create_directories(w / ".kovra/snapshots/__tmp_rename_0123456789abcdef0123456789abcdef");
  // Both the temporary folder and "dev" exist: the recovery cannot choose, so it stays pending.
  for (const char* name : {"dev", "feature"}) {
    const auto r = w.Kovra({"space", "create", name});
    EXPECT_EQ(r.exitCode, 1) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("unfinished space rename"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(w / ".kovra/snapshots/feature"));
  EXPECT_EQ(w.Kovra({"space", "create", "other"}).exitCode, 0);
  EXPECT_EQ(w.Kovra({"history", "--space", "dev"}).exitCode, 0);
}

}  // namespace
}  // namespace kovra::test
