#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diff/DiffService.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "diff/DiffTestStreams.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

std::vector<std::string> SortedPaths(DiffPathSink& list) {
  std::vector<std::string> paths = test::Paths(list);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The snapshot side given as views compares as the same side given as DiffFile values. Each view
// lives only until the next record is pulled, and every link's hash is made in one reused text,
// so a run that kept a view instead of copying it would compare a later record's texts.
TEST(DiffSnapshotLeftRecordsTest, ViewsOfTheSnapshotCompareAsItsRecordsDo) {
  test::SnapshotWorkspace w;
  WriteFile(w / "keep.txt", "same");
  WriteFile(w / "edit.txt", "before");
  WriteFile(w / "gone/old.txt", "old");
  fs::create_symlink("keep.txt", w / "link-same");
  fs::create_symlink("keep.txt", w / "link-moved");
  fs::create_symlink("nowhere", w / "link-dangling");
  const std::string left = w.Save();
  WriteFile(w / "edit.txt", "after!");
  fs::remove_all(w / "gone");
  WriteFile(w / "new/file.txt", "new");
  fs::remove(w / "link-moved");
  fs::create_symlink("edit.txt", w / "link-moved");
  const std::string right = w.Save();

  const std::string db = (w.Root() / ".kovra/store/manifests/manifest.db").string();
  const auto seq = [&](const std::string& id) {
    return std::stoll(w.Sql("SELECT seq FROM snapshots WHERE snapshot_id='" + id + "';"));
  };
  DiffOptions options;
  DiffResult asViews = DiffService().Diff(
      DiffSnapshotLoader::LoadAsLeftRecords(db, seq(left), true, options, {}),
      DiffSnapshotLoader::LoadAsDiffFiles(db, seq(right), true, options, {}), options, nullptr, {});
  DiffResult asFiles = DiffService().Diff(
      DiffSnapshotLoader::LoadAsDiffFiles(db, seq(left), true, options, {}),
      DiffSnapshotLoader::LoadAsDiffFiles(db, seq(right), true, options, {}), options, nullptr, {});

  EXPECT_EQ(SortedPaths(*asViews.ChangedPaths),
            (std::vector<std::string>{"edit.txt", "link-moved"}));
  EXPECT_EQ(SortedPaths(*asViews.LeftOnlyPaths),
            (std::vector<std::string>{"gone", "gone/old.txt"}));
  EXPECT_EQ(SortedPaths(*asViews.RightOnlyPaths),
            (std::vector<std::string>{"new", "new/file.txt"}));
  for (DiffResult* result : {&asViews, &asFiles}) {
    SCOPED_TRACE(result == &asViews ? "views" : "files");
    EXPECT_EQ(result->Changed, 2);
    EXPECT_EQ(result->LeftOnly, 2);
    EXPECT_EQ(result->RightOnly, 2);
    EXPECT_EQ(result->Unchanged, asViews.Unchanged);
  }
  EXPECT_EQ(SortedPaths(*asFiles.ChangedPaths), SortedPaths(*asViews.ChangedPaths));
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
