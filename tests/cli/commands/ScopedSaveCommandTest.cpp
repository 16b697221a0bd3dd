/*
 * Runs `kovra save` with `--dir` and `--file` scopes as a separate program on a temporary
 * workspace, then checks exit codes, printed text, snapshot rows and chunk files. The fixture
 * fills the workspace and makes one full save before a test body starts, so a scoped save has a
 * base to build on and snapshot counts start at 1. Accepted saves are judged by comparing their
 * root tree hash and totals with those of another snapshot. Refused or failed saves are judged by
 * what they leave behind, such as an unchanged row count and the same set of chunk files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::SnapshotIdOf;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;
using test::RandomBytes;

class ScopedSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "README.md", "readme");
    WriteFile(w_ / "plain.txt", "plain");
    WriteFile(w_ / "sub/x.txt", "x");
    WriteFile(w_ / "sub/deep/y.txt", "y");
    WriteFile(w_ / "other/z.txt", "z");
    // The target is relative to the link's own folder, so it names README.md in the workspace
    // root. A later case turns that file into a folder and relies on this link following it.
    fs::create_symlink("README.md", w_ / "link");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // base snapshot.
    ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  }

  // Root tree hash and the four totals.
  std::string TreeAndTotals(const std::string& id) const {
    // The snapshot id stays out of the selected columns, so two snapshots of the same state give
    // equal text. A row whose status is not 1 does not match.
    return w_.Sql("select root_tree_hash, file_count, dir_count, symlink_count, total_bytes from "
                  "snapshots where snapshot_id='" + id + "' and status=1");
  }
  // Collects full paths, so comparing the set from before a command with the one after it shows
  // both chunks left behind and chunks wrongly removed, which a plain count could miss.
  std::set<std::string> ChunkFiles() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(w_ / ".kovra/store/cas")) {
      if (e.is_regular_file()) files.insert(e.path().string());
    }
    return files;
  }

  SnapshotWorkspace w_;
};

// One edit of the workspace and the scopes that cover it. The scopes must name everything the edit
// touches, or the full save made afterwards would pick up more than the scoped one. An empty
// `scopeLines` checks nothing, since an empty string is found in any output.
struct EquivalenceCase {
  std::string name;
  std::function<void(const fs::path&)> change;
  std::vector<std::string> scopes;
  std::string scopeLines;
};

// The cases share one workspace and build on each other, so their order matters. The second case
// scopes just newdir/q, yet must equal a full save that also holds the first case's edits; its
// base must therefore be a later snapshot than the one from SetUp.
TEST_F(ScopedSaveTest, AScopedSaveEqualsAFullSaveOfTheSameState) {
  const std::vector<EquivalenceCase> cases = {
      {"a folder and a file at the root",
       [](const fs::path& w) {
         WriteFile(w / "sub/x.txt", "x changed");
         WriteFile(w / "sub/new/n.txt", "n");
         // A file deleted inside a scoped folder that still exists is not reported as a delete:
         // the expected output says `Deletes     : 0`. The count covers scopes that are themselves
         // missing, as in the case that removes `other` and plain.txt and expects 2.
         fs::remove(w / "sub/deep/y.txt");
         WriteFile(w / "README.md", "readme changed");
       },
       {"--dir", "sub", "--file", "README.md"},
       "ScopeDirs   : 1 (missing->delete 0)\nScopeFiles  : 1 (missing->delete 0)\n"
       "Deletes     : 0\n"},
      {"a new folder below a new parent",
       [](const fs::path& w) { WriteFile(w / "newdir/q/r.txt", "r"); }, {"--dir", "newdir/q"},
       ""},
      {"an empty folder",
       [](const fs::path& w) { fs::create_directories(w / "emptyscope"); },
       {"--dir", "emptyscope"}, ""},
      {"a removed folder and a removed file",
       [](const fs::path& w) {
         fs::remove_all(w / "other");
         fs::remove(w / "plain.txt");
       },
       {"--dir", "other", "--file", "plain.txt"},
       "ScopeDirs   : 0 (missing->delete 1)\nScopeFiles  : 0 (missing->delete 1)\n"
       "Deletes     : 2\n"},
      {"a file that became a folder",
       [](const fs::path& w) {
         // The file must go first, because a folder of the same name cannot be created while it
         // stands.
         fs::remove(w / "README.md");
         WriteFile(w / "README.md/inner.txt", "inner");
       },
       // The link to README.md now points at a folder, so its kind changes too.
       {"--dir", "README.md", "--file", "link"}, ""},
      {"a link to a folder saved as a link",
       [](const fs::path& w) { fs::create_directory_symlink("sub", w / "lnk"); },
       {"--file", "lnk"}, ""},
      {"scopes that exist nowhere",
       [](const fs::path&) {}, {"--dir", "nothing/deeper", "--file", "nothing.txt"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(w_.Root());
    std::vector<std::string> args{"save"};
    args.insert(args.end(), c.scopes.begin(), c.scopes.end());
    // The scoped save has to run before the full one. In the other order its base would already
    // hold the edit, and the two results would match even if the scopes were not read at all.
    const auto scoped = w_.Kovra(args);
    ASSERT_EQ(scoped.exitCode, 0) << scoped.err;
    EXPECT_NE(scoped.out.find("Mode        : scoped (CAS, incremental)\n"), std::string::npos);
    EXPECT_NE(scoped.out.find(c.scopeLines), std::string::npos) << scoped.out;
    const auto full = w_.Kovra({"save"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_EQ(TreeAndTotals(SnapshotIdOf(scoped)), TreeAndTotals(SnapshotIdOf(full)));
  }
}

TEST_F(ScopedSaveTest, TheBaseIsChosenBySelector) {
  // Taken while SetUp's snapshot is the sole row, so this is the snapshot with seq 1 that the
  // selector must find later.
  const std::string first = w_.Sql("select snapshot_id from snapshots order by seq limit 1");
  WriteFile(w_ / "sub/x.txt", "second");
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  // `@N` counts back from the newest snapshot: with two saved, @0 is the second and @1 the first,
  // which the output shows as seq=1. The scope plain.txt is unchanged, so the result must equal
  // the first snapshot although sub/x.txt now differs on disk.
  const auto r = w_.Kovra({"save", "--file", "plain.txt", "--base", "@1", "--full"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Base        : " + first + " (seq=1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Mode        : scoped (CAS, full rehash)\n"), std::string::npos);
  // sub/x.txt comes from the base, not from disk.
  EXPECT_EQ(TreeAndTotals(SnapshotIdOf(r)), TreeAndTotals(first));

  struct Case {
    std::string base;
    int exitCode;
    std::string message;
  };
  // Malformed selectors exit with 1, well-formed ones that match nothing with 4. Three snapshots
  // exist by now, so the highest valid selector is @2 and @9 is out of range.
  const std::vector<Case> cases = {
      {"@-1", 1, "Invalid base selector '@-1'. Expected @N where N >= 0."},
      {"@x", 1, "Invalid base selector '@x'. Expected @N where N >= 0."},
      {"@9", 4, "Snapshot selector '@9' is out of range for space 'main'. Max is '@2'."},
      {"2099", 4, "Snapshot '2099' not found in space 'main'."},
  };
  for (const auto& c : cases) {
    const auto failed = w_.Kovra({"save", "--dir", "sub", "--base", c.base});
    EXPECT_EQ(failed.exitCode, c.exitCode) << failed.err;
    EXPECT_NE(failed.err.find("Error:\n" + c.message + "\n"), std::string::npos) << failed.err;
  }
  // SetUp's save, the second full save and the scoped save make three; the failed commands added
  // no row.
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "3");
}

TEST_F(ScopedSaveTest, UnsafeAndInvalidScopesAreRefused) {
  TempDir outside;
  // The file really exists behind the link, so the refusal of escape/secret.txt cannot come from a
  // missing path, which would count as a deletion.
  WriteFile(outside / "secret.txt", "secret");
  fs::create_directory_symlink(outside.Path(), w_ / "escape");
  // This link stays inside the workspace and is still refused with 5, so a linked folder is
  // rejected as a scope wherever it leads.
  fs::create_directory_symlink(w_ / "sub", w_ / "inner-link");
  fs::create_directories(w_ / "docs/.kovra");
  fs::create_directories(w_ / "folder");
  // Exit code 5 is for scopes in a .kovra folder at any depth, through a linked folder, or above
  // the root: sub/../../x.txt climbs one level past it. A path with `..` that stays inside, or an
  // absolute one, gives 1, and a scope of the wrong kind gives 2. In the last case one bad scope
  // refuses the command although `sub` is valid.
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"--dir", ".kovra"}, 5},
      {{"--dir", "docs/.kovra"}, 5},
      {{"--file", ".kovra/config.json"}, 5},
      {{"--dir", "escape"}, 5},
      {{"--dir", "inner-link"}, 5},
      {{"--file", "escape/secret.txt"}, 5},
      {{"--dir", "../outside"}, 5},
      {{"--file", "sub/../../x.txt"}, 5},
      {{"--dir", "sub/../other"}, 1},
      {{"--dir", "/etc"}, 1},
      // A scope of the wrong kind would replace a folder by nothing or a file by a folder.
      {{"--file", "folder"}, 2},
      {{"--dir", "README.md"}, 2},
      {{"--dir", "sub", "--dir", "README.md"}, 2},
  };
  const auto chunks = ChunkFiles();
  for (const auto& [args, code] : cases) {
    std::vector<std::string> all{"save"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = w_.Kovra(all);
    EXPECT_EQ(r.exitCode, code) << args[1] << ": " << r.err;
  }
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "1");
  // Snapshot folders are counted apart from the rows, since a refused save could leave a folder
  // without a row.
  EXPECT_EQ(std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}), 1);
  EXPECT_EQ(ChunkFiles(), chunks);
}

TEST_F(ScopedSaveTest, IgnoredScopesAreRefusedOnceWithTheScopeMessages) {
  WriteFile(w_ / "kovraignore.json", R"({"exclude":["build", "*.log"]})");
  WriteFile(w_ / "build/out.txt", "out");
  WriteFile(w_ / "notes.log", "log");
  // The message names the normalized path, so ./build/ is reported as 'build'. An empty message
  // marks a case that must succeed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--dir", "build"}, "Scoped directory is ignored by kovraignore: 'build'"},
      {{"--dir", "./build/"}, "Scoped directory is ignored by kovraignore: 'build'"},
      {{"--file", "notes.log"}, "Scoped file is ignored by kovraignore: 'notes.log'"},
      {{"--dir", "sub", "--file", "x//notes.log"}, ""},
  };
  const auto chunks = ChunkFiles();
  for (const auto& [args, message] : cases) {
    std::vector<std::string> all{"save"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = w_.Kovra(all);
    if (message.empty()) {
      // A missing file that no rule ignores is a deletion, not a refusal.
      EXPECT_EQ(r.exitCode, 0) << args[1] << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << args[1] << ": " << r.err;
    // The search is case-sensitive, so the expected "Scoped file is ignored" does not match it. A
    // hit would mean the same refusal was reported a second time in other words.
    EXPECT_EQ(r.err.find("File is ignored"), std::string::npos) << r.err;
  }
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "2");
  // Holds for the accepted save too: `sub` is unchanged since SetUp, so its chunks are already
  // stored.
  EXPECT_EQ(ChunkFiles(), chunks);
}

TEST_F(ScopedSaveTest, AFailingSecondScopeRemovesTheChunksOfTheFirst) {
  // The chunk of other/z.txt (smaller than the minimum chunk, so one chunk of the whole file)
  // cannot be stored: a file stands where its chunk folder must go.
  const std::string content = "changed so that it must be read";
  auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  const std::string id = hasher->FinalizeHexAndReset();
  // A chunk's folder comes from the first four hex digits of its hash: an id starting with abcd
  // belongs under cas/ab/cd.
  const fs::path blocker = w_ / ".kovra/store/cas" / id.substr(0, 2) / id.substr(2, 2);
  fs::create_directories(blocker.parent_path());
  WriteFile(blocker, "not a folder");
  // Gives the first scope new data to store, so there are chunks to take back when the second
  // scope fails.
  WriteFile(w_ / "sub/big.bin", RandomBytes(300000, 7));
  WriteFile(w_ / "other/z.txt", content);
  // Taken after the blocker is written, because the blocker lies in the chunk store and is part of
  // the set that must stay the same.
  const auto chunksBefore = ChunkFiles();

  const auto r = w_.Kovra({"save", "--dir", "sub", "--dir", "other"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(ChunkFiles(), chunksBefore);
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "1");
  EXPECT_EQ(std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}), 1);
}

// The new snapshot keeps the base's trees outside the scopes and takes its counts from the base's
// row, so a base whose trees hold other counts than its row is refused before anything is stored,
// also when the difference lies outside the scopes, whichever way the counts are off.
TEST_F(ScopedSaveTest, ABaseWhoseTreesAreNotAsItsRowRecordsIsRefused) {
  // Unsaved content inside the scope. Without it the save would have no new chunk to store, and
  // the unchanged chunk set would prove nothing.
  WriteFile(w_ / "sub/new.txt", "new");
  const std::string files = w_.Sql("select file_count from snapshots");
  const auto chunks = ChunkFiles();
  for (const int offset : {-1, 1}) {
    // Computed from the original count in both rounds, so the errors do not add up: a count of 5
    // becomes 4, then 6. The update needs no where clause while one snapshot exists.
    w_.Sql("update snapshots set file_count = " + std::to_string(std::stoi(files) + offset));
    const auto r = w_.Kovra({"save", "--dir", "sub"});
    EXPECT_EQ(r.exitCode, 1) << offset << ": " << r.err;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << offset << ": " << r.err;
    EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "1") << offset;
    EXPECT_EQ(std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}), 1);
    EXPECT_EQ(ChunkFiles(), chunks) << offset;
  }
  // With the right count back, the same command succeeds, which ties the refusals above to the
  // count alone.
  w_.Sql("update snapshots set file_count = " + files);
  EXPECT_EQ(w_.Kovra({"save", "--dir", "sub"}).exitCode, 0);
}

}  // namespace
}  // namespace kovra
