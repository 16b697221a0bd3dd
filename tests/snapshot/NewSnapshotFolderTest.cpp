/*
 * Exercises the life of a new snapshot folder against a real temporary workspace. Construction
 * creates the folder, its note and a marker under .kovra/tmp/new-snapshots; leaving scope then
 * deletes the folder unless Keep was called. The fixture prepares only the main space, so a test
 * that names another space has to create it or expect a refusal. Outcomes are read back from disk
 * as well as from the object.
 */
#include "core/snapshot/NewSnapshotFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";

class NewSnapshotFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(w_ / ".kovra/snapshots/main"); }
  std::string W() const { return w_.Str(); }
  // A missing space counts as 0, because directory_iterator would throw on it. Plain files are
  // counted too, so a stray file in the space would also fail the tests.
  std::size_t FoldersIn(const std::string& space) const {
    const fs::path folder = w_ / (".kovra/snapshots/" + space);
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(
                                    fs::directory_iterator(folder), fs::directory_iterator()))
                              : 0;
  }

  test::TempDir w_;
};

TEST_F(NewSnapshotFolderTest, TheFolderHoldsItsNoteAndGoesUnlessKept) {
  struct Case {
    const char* Label;
    std::optional<std::string> Message;
    std::string Note;
    bool Keep;
  };
  const std::vector<Case> cases = {
      {"no message, undone", std::nullopt, kBom, false},
      {"message, undone", "a\nb", kBom + "a\r\nb", false},
      {"no message, kept", std::nullopt, kBom, true},
      {"message, kept", "line", kBom + "line", true},
  };
  // Ids are compared as strings. Starting from empty, the first id only has to be non-empty; each
  // later one must sort after its predecessor, even if that folder was already removed.
  std::string previousId;
  std::size_t kept = 0;
  for (const Case& c : cases) {
    std::string path;
    {
      // The inner block ends this object's life before the disk is checked below, which is why the
      // path is copied out first.
      NewSnapshotFolder folder(W(), "main", c.Message, {});
      path = folder.Path();
      EXPECT_EQ(path, KovraPaths::GetSnapshotIdPath(W(), "main", folder.SnapshotId())) << c.Label;
      EXPECT_EQ(folder.NotePath(), path + "/note.md") << c.Label;
      EXPECT_EQ(test::ReadFile(folder.NotePath()), c.Note) << c.Label;
      EXPECT_GT(folder.SnapshotId(), previousId) << c.Label;
      previousId = folder.SnapshotId();
      // Marked as a run's that has not ended, until the folder is kept or removed.
      EXPECT_TRUE(fs::is_regular_file(w_ / (".kovra/tmp/new-snapshots/" + folder.SnapshotId())))
          << c.Label;
      if (c.Keep) {
        folder.Keep();
        // After Keep, Remove must do nothing, or the existence check after the block would fail.
        folder.Remove();
        ++kept;
      }
    }
    EXPECT_EQ(fs::exists(path), c.Keep) << c.Label;
    EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/new-snapshots")) << c.Label;
  }
  EXPECT_EQ(FoldersIn("main"), kept);
}

TEST_F(NewSnapshotFolderTest, RemoveTakesTheFolderAtOnceAndOnlyOnce) {
  NewSnapshotFolder folder(W(), "main", std::string("note"), {});
  // A file besides the note shows that removal takes the whole contents.
  test::WriteFile(fs::path(folder.Path()) / "extra.txt", "x");
  folder.Remove();
  EXPECT_FALSE(fs::exists(folder.Path()));
  // A folder of the same name made by someone else afterwards is not ours to remove.
  fs::create_directory(folder.Path());
  folder.Remove();
  EXPECT_TRUE(fs::exists(folder.Path()));
}

TEST_F(NewSnapshotFolderTest, AMissingOrLinkedSpaceFolderIsRefusedAndNothingIsMade) {
  EXPECT_THROW(NewSnapshotFolder(W(), "other", std::nullopt, {}), KovraError);
  EXPECT_FALSE(fs::exists(w_ / ".kovra/snapshots/other"));

  test::TempDir outside;
  // The link leads to a real directory, so a plain existence test would accept it. The outside
  // folder staying empty proves nothing was written through the link.
  fs::create_directory_symlink(outside.Path(), w_ / ".kovra/snapshots/linked");
  EXPECT_THROW(NewSnapshotFolder(W(), "linked", std::nullopt, {}), InvalidDataError);
  EXPECT_TRUE(fs::is_empty(outside.Path()));

  std::stop_source canceled;
  canceled.request_stop();
  EXPECT_THROW(NewSnapshotFolder(W(), "main", std::string("m"), canceled.get_token()),
               OperationCanceledError);
  EXPECT_EQ(FoldersIn("main"), 0u);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
