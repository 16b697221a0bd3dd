#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using test::DescribeTree;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

void ExpectNoRunLeftovers(const SnapshotWorkspace& w) {
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-stash"));
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-moved"));
}

// Moves every chunk file aside so that any restore of a file fails, and back.
class ChunksAway {
 public:
  explicit ChunksAway(const SnapshotWorkspace& w) : w_(w) {
    for (const auto& chunk : w_.ChunkFiles()) {
      const fs::path parked = parking_ / chunk.filename();
      fs::copy_file(chunk, parked);
      fs::remove(chunk);
      moved_.emplace_back(chunk, parked);
    }
  }
  ~ChunksAway() {
    for (const auto& [chunk, parked] : moved_) fs::copy_file(parked, chunk);
  }

 private:
  const SnapshotWorkspace& w_;
  TempDir parking_;
  std::vector<std::pair<fs::path, fs::path>> moved_;
};

enum class Kind { File, Folder, Link };
enum class Occupant { File, Folder, LinkToFile, LinkToFolder, DanglingLink, Fifo };

void MakeSnapshotEntry(const SnapshotWorkspace& w, Kind kind) {
  switch (kind) {
    case Kind::File:
      WriteFile(w / "p", "snapshot p");
      break;
    case Kind::Folder:
      WriteFile(w / "p/inner.txt", "inner");
      break;
    case Kind::Link:
      fs::create_symlink("keep.txt", w / "p");
      break;
  }
}

void MakeOccupant(const SnapshotWorkspace& w, Occupant occupant) {
  switch (occupant) {
    case Occupant::File:
      WriteFile(w / "p", "occupant");
      break;
    case Occupant::Folder:
      WriteFile(w / "p/occ.txt", "occupant inside");
      break;
    case Occupant::LinkToFile:
      fs::create_symlink("other.txt", w / "p");
      break;
    case Occupant::LinkToFolder:
      fs::create_symlink("otherdir", w / "p");
      break;
    case Occupant::DanglingLink:
      fs::create_symlink("nowhere", w / "p");
      break;
    case Occupant::Fifo:
      ASSERT_EQ(::mkfifo((w / "p").c_str(), 0644), 0);
      break;
  }
}

// The enumerators' names, in their order.
const char* NameOf(Kind kind) {
  static constexpr const char* kNames[] = {"File", "Folder", "Link"};
  return kNames[static_cast<int>(kind)];
}

const char* NameOf(Occupant occupant) {
  static constexpr const char* kNames[] = {"File",         "Folder",       "LinkToFile",
                                           "LinkToFolder", "DanglingLink", "Fifo"};
  return kNames[static_cast<int>(occupant)];
}

// The kinds by name in the test's listing.
void PrintTo(Kind kind, std::ostream* out) { *out << NameOf(kind); }
void PrintTo(Occupant occupant, std::ostream* out) { *out << NameOf(occupant); }

// One pair of snapshot entry kind and occupant per case, so the pairs run side by side.
class RestoreMatrix : public ::testing::TestWithParam<std::tuple<Kind, Occupant>> {};

TEST_P(RestoreMatrix, EveryOccupantAgainstEverySnapshotEntryKind) {
  const auto [kind, occupant] = GetParam();
  SnapshotWorkspace w;
  WriteFile(w / "keep.txt", "keep");
  WriteFile(w / "d/deep.txt", "deep");
  MakeSnapshotEntry(w, kind);
  w.Save();
  Tree expected = DescribeTree(w.Root());
  fs::remove_all(w / "p");
  WriteFile(w / "keep.txt", "changed");
  WriteFile(w / "other.txt", "extra file");
  WriteFile(w / "otherdir/o.txt", "extra folder");
  MakeOccupant(w, occupant);
  const Tree before = DescribeTree(w.Root());

  {
    ChunksAway away(w);
    const auto failed = w.Kovra({"restore", "@0"});
    EXPECT_NE(failed.exitCode, 0) << failed.err;
    EXPECT_TRUE(Contains(failed.err, "\nError: ")) << failed.err;
    EXPECT_EQ(DescribeTree(w.Root()), before);
    ExpectNoRunLeftovers(w);
  }

  const auto r = w.Kovra({"restore", "@0"});
  const bool refused = occupant == Occupant::Folder && kind != Kind::Folder;
  if (refused) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "Error: Cannot restore 'p' because a real directory exists at '" +
                                    (w / "p").string() + "'."))
        << r.err;
    EXPECT_EQ(DescribeTree(w.Root()), before);
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expected["other.txt"] = before.at("other.txt");
    expected["otherdir"] = "dir";
    expected["otherdir/o.txt"] = before.at("otherdir/o.txt");
    if (occupant == Occupant::Folder) expected["p/occ.txt"] = before.at("p/occ.txt");
    EXPECT_EQ(DescribeTree(w.Root()), expected);
  }
  ExpectNoRunLeftovers(w);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RestoreMatrix,
    ::testing::Combine(::testing::Values(Kind::File, Kind::Folder, Kind::Link),
                       ::testing::Values(Occupant::File, Occupant::Folder, Occupant::LinkToFile,
                                         Occupant::LinkToFolder, Occupant::DanglingLink,
                                         Occupant::Fifo)),
    [](const auto& info) {
      return std::string("Snapshot") + NameOf(std::get<0>(info.param)) + "Occupant" +
             NameOf(std::get<1>(info.param));
    });

class RestoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a/x.txt", "x");
    WriteFile(w_ / "a/sub/y.txt", "y");
    WriteFile(w_ / "b.txt", "b");
    WriteFile(w_ / "c/z.txt", "z");
    fs::create_symlink("b.txt", w_ / "c/link");
    id_ = w_.Save();
    saved_ = DescribeTree(w_.Root());
  }

  void Scramble() {
    for (const auto& [path, kind] : saved_) {
      if (kind.starts_with("file")) WriteFile(w_ / path, "scrambled " + path);
    }
    fs::remove(w_ / "c/link");
    WriteFile(w_ / "extra.txt", "extra");
  }

  // `kovra restore --path <p>... @0`.
  test::ProcessResult RestorePaths(const std::vector<std::string>& paths) const {
    std::vector<std::string> args{"restore"};
    for (const auto& path : paths) {
      args.push_back("--path");
      args.push_back(path);
    }
    args.push_back("@0");
    return w_.Kovra(args);
  }

  SnapshotWorkspace w_;
  std::string id_;
  Tree saved_;
};

TEST_F(RestoreFixture, AFullRestoreKeepsExtraFilesAndPrintsTheResultBlock) {
  Scramble();
  const auto r = w_.Kovra({"restore", "--parallel", "2", id_.substr(0, 10)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Tree expected = saved_;
  expected["extra.txt"] = DescribeTree(w_.Root()).at("extra.txt");
  EXPECT_EQ(DescribeTree(w_.Root()), expected);
  EXPECT_EQ(r.out, "Mode        : restore\nType        : logical\nSpace       : main\n"
                   "Snapshot    : " + id_ + "\nWorkspace   : " + w_.Root().string() +
                       "\nParallel    : 2\n");
  EXPECT_TRUE(Contains(r.err, "Restoring (logical)...  completed 5/5")) << r.err;
  ExpectNoRunLeftovers(w_);
}

TEST_F(RestoreFixture, PathFormsSelectWhatTheyName) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> restored;  // files that get their saved content back
  };
  const std::vector<Case> cases{
      {{"a/"}, {"a/x.txt", "a/sub/y.txt"}},
      {{"./a/"}, {"a/x.txt", "a/sub/y.txt"}},
      {{"/a"}, {"a/x.txt", "a/sub/y.txt"}},
      {{"a/sub/y.txt"}, {"a/sub/y.txt"}},
      {{"b.txt", "c/"}, {"b.txt", "c/z.txt", "c/link"}},
      {{"."}, {"a/x.txt", "a/sub/y.txt", "b.txt", "c/z.txt", "c/link", "kovraignore.json"}},
      {{"/"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.paths));
    Scramble();
    const Tree before = DescribeTree(w_.Root());
    const auto r = RestorePaths(c.paths);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Tree expected = before;
    for (const auto& path : c.restored) expected[path] = saved_.at(path);
    EXPECT_EQ(DescribeTree(w_.Root()), expected);
    std::string listed = "Paths       :\n";
    for (const auto& path : c.paths) listed += "  - " + path + "\n";
    EXPECT_TRUE(Contains(r.out, listed)) << r.out;
  }
}

// A path that names nothing of the snapshot (absent, another case, a file named as a folder) is
// not found: exit 4 naming it, and the working folder is not touched, also when other paths of
// the run would match.
TEST_F(RestoreFixture, APathThatMatchesNothingIsNotFoundAndNothingIsTouched) {
  const struct {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{"nosuch"}, "Error: Path 'nosuch' not found in snapshot '" + id_ + "'."},
      {{"A/"}, "Error: Path 'A' as a folder not found in snapshot '" + id_ + "'."},
      {{"b.txt/"}, "Error: Path 'b.txt' as a folder not found in snapshot '" + id_ + "'."},
      {{"a/x.txt", "./gone/", "c/link"},
       "Error: Path 'gone' as a folder not found in snapshot '" + id_ + "'."},
  };
  Scramble();
  const Tree before = DescribeTree(w_.Root());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.paths));
    const auto r = RestorePaths(c.paths);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(DescribeTree(w_.Root()), before);
    ExpectNoRunLeftovers(w_);
  }
}

TEST(RestoreBackslashNames, ABackslashIsPartOfTheNameItSelects) {
  // "a\\x.txt" is one file at the top; "a/x.txt" lies in folder a. Each path selects only itself.
  SnapshotWorkspace w;
  WriteFile(w / "a/x.txt", "in a");
  WriteFile(w / "a\\x.txt", "top");
  const std::string id = w.Save();
  const Tree saved = DescribeTree(w.Root());
  const struct {
    std::string command;
    std::string path;
    std::string restored;
  } cases[] = {{"restore", "a\\x.txt", "a\\x.txt"}, {"restore", "a/", "a/x.txt"},
               {"validate", "a\\x.txt", ""}, {"extract", "a\\x.txt", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.path);
    WriteFile(w / "a/x.txt", "changed");
    WriteFile(w / "a\\x.txt", "changed");
    const Tree before = DescribeTree(w.Root());
    if (c.command == "restore") {
      const auto r = w.Kovra({"restore", "--path", c.path, id});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      Tree expected = before;
      expected[c.restored] = saved.at(c.restored);
      EXPECT_EQ(DescribeTree(w.Root()), expected);
    } else if (c.command == "validate") {
      const auto r = w.Kovra({"validate", "--path", c.path, id});
      EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
      EXPECT_TRUE(Contains(r.out, "  Files     : 1\n  Bytes     : 3/3\n")) << r.out;
    } else {
      TempDir out;
      const auto r = w.Kovra({"extract", "--output", out.Str(), id, "--file", c.path});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(DescribeTree(out.Path()), (Tree{{"a\\x.txt", saved.at("a\\x.txt")}}));
    }
  }
}

TEST_F(RestoreFixture, ALinkedAncestorIsReplacedAndItsTargetNeverWritten) {
  TempDir outside;
  WriteFile(outside / "sub/y.txt", "outside y");
  WriteFile(outside / "x.txt", "outside x");
  fs::remove_all(w_ / "a");
  fs::create_symlink(outside.Path(), w_ / "a");
  const Tree outsideBefore = DescribeTree(outside.Path());

  {
    ChunksAway away(w_);
    const auto failed = w_.Kovra({"restore", "--path", "a/sub/y.txt", "@0"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;  // chunks gone from the store are damage
    EXPECT_EQ(fs::read_symlink(w_ / "a"), outside.Path());
  }
  const auto r = w_.Kovra({"restore", "--path", "a/sub/y.txt", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeTree(outside.Path()), outsideBefore);
  EXPECT_FALSE(fs::is_symlink(w_ / "a"));
  EXPECT_EQ(DescribeTree(w_ / "a"), (Tree{{"sub", "dir"}, {"sub/y.txt", saved_.at("a/sub/y.txt")}}));
  ExpectNoRunLeftovers(w_);
}

// What a restore finds already right stays the same file: its inode, mode and times are kept,
// and a failed restore's undo leaves it alone too. A file whose content differs is written again
// even when an edit kept its size and modification time, since only the content hash decides.
TEST_F(RestoreFixture, AnUnchangedFileKeepsItsInodeAndAnEditWithTheSameSizeAndTimeIsRewritten) {
  const auto statOf = [&](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat((w_ / path).c_str(), &info), 0) << path;
    return info;
  };
  fs::permissions(w_ / "a/sub/y.txt", fs::perms::owner_all);
  const struct stat unchanged = statOf("a/sub/y.txt");
  const struct stat saved = statOf("b.txt");
  WriteFile(w_ / "b.txt", "B");
  const timespec times[2] = {saved.st_atim, saved.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (w_ / "b.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(statOf("b.txt").st_size, saved.st_size);
  ASSERT_EQ(statOf("b.txt").st_mtim.tv_nsec, saved.st_mtim.tv_nsec);

  struct Case {
    const char* label;
    bool fails;
  };
  for (const Case& c : {Case{"a failed restore", true}, Case{"a restore", false}}) {
    SCOPED_TRACE(c.label);
    // A folder where the snapshot has the link c/link stops the restore in its last pass.
    if (c.fails) {
      fs::remove(w_ / "c/link");
      fs::create_directory(w_ / "c/link");
    }
    const Tree before = DescribeTree(w_.Root());
    const auto r = w_.Kovra({"restore", "@0"});
    if (c.fails) {
      ASSERT_NE(r.exitCode, 0) << r.err;
      EXPECT_TRUE(Contains(r.err, "because a real directory exists")) << r.err;
      EXPECT_EQ(DescribeTree(w_.Root()), before);
      fs::remove(w_ / "c/link");
    } else {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(DescribeTree(w_.Root()), saved_);
      EXPECT_TRUE(Contains(r.err, "Restoring (logical)...  completed 5/5")) << r.err;
    }
    const struct stat kept = statOf("a/sub/y.txt");
    EXPECT_EQ(kept.st_ino, unchanged.st_ino);
    EXPECT_EQ(kept.st_mode, unchanged.st_mode);
    EXPECT_EQ(kept.st_mtim.tv_sec, unchanged.st_mtim.tv_sec);
    EXPECT_EQ(kept.st_mtim.tv_nsec, unchanged.st_mtim.tv_nsec);
    ExpectNoRunLeftovers(w_);
  }
  EXPECT_EQ(test::ReadFile(w_ / "b.txt"), "b");
  EXPECT_NE(statOf("b.txt").st_ino, saved.st_ino);
}

// Files missing from folders that stand are written and journaled as soon as the check finds
// their paths empty; a restore that fails after writing them (here in its links pass, at a folder
// where the snapshot has a link) removes them again, and a second one brings them back.
TEST_F(RestoreFixture, FilesWrittenWhereNothingStoodAreRemovedByTheUndoOfAFailedRestore) {
  fs::remove(w_ / "a/x.txt");
  fs::remove(w_ / "a/sub/y.txt");
  fs::remove(w_ / "c/link");
  fs::create_directory(w_ / "c/link");
  const Tree before = DescribeTree(w_.Root());

  const auto failed = w_.Kovra({"restore", "@0"});
  ASSERT_NE(failed.exitCode, 0) << failed.err;
  EXPECT_TRUE(Contains(failed.err, "because a real directory exists")) << failed.err;
  EXPECT_EQ(DescribeTree(w_.Root()), before);
  ExpectNoRunLeftovers(w_);

  fs::remove(w_ / "c/link");
  const auto r = w_.Kovra({"restore", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeTree(w_.Root()), saved_);
  ExpectNoRunLeftovers(w_);
}

TEST_F(RestoreFixture, ACancelRestoresTheWorkingFolderAsItWas) {
  for (int i = 0; i < 300; ++i) {
    WriteFile(w_ / fmt::format("bulk/d{}", i % 7) / fmt::format("f{}", i),
              test::RandomBytes(150000, 7000 + static_cast<unsigned>(i)));
  }
  w_.Save();
  for (int i = 0; i < 300; i += 2) {
    WriteFile(w_ / fmt::format("bulk/d{}", i % 7) / fmt::format("f{}", i), "changed");
  }
  fs::remove_all(w_ / "bulk/d3");
  const Tree before = DescribeTree(w_.Root());
  test::ProcessOptions in;
  in.workingDirectory = w_.Root();
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", "cancel",
                             "Restoring (logical)...", test::KovraBinary(), "restore",
                             "--parallel", "1", "@0"},
                            in);
  ASSERT_TRUE(Contains(r.out, "interrupted=True")) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nCanceled.\n")) << r.out;
  // The clean-up reports its own progress, up to every step of the journal.
  const auto undoing = r.out.rfind("Undoing the restore: ");
  ASSERT_NE(undoing, std::string::npos) << r.out;
  const std::string last = r.out.substr(undoing, r.out.find('\n', undoing) - undoing);
  const auto of = last.find(" of ");
  ASSERT_NE(of, std::string::npos) << last;
  EXPECT_EQ(last.substr(21, of - 21), last.substr(of + 4)) << last;
  EXPECT_EQ(DescribeTree(w_.Root()), before);
  ExpectNoRunLeftovers(w_);
}

TEST_F(RestoreFixture, CommandLineErrors) {
  w_.Sql("insert into snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
         "case_sensitive, created_utc_ticks, status, root_tree_hash) select space, "
         "'29990101T000000000Z_pending', version, snapshot_root_rel, is_windows, case_sensitive, "
         "created_utc_ticks, 0, root_tree_hash from snapshots");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
    bool usage;
  };
  const std::vector<Case> cases{
      {{}, 2, "Error: Missing arguments.\nUsage:\r\n", true},
      {{"--space"}, 2, "Error: --space requires a value.\n\nUsage:\r\n", true},
      {{"--parallel", "x", "@0"}, 2, "Error: --parallel must be a positive integer.\n\n", true},
      {{"--path"}, 2, "Error: --path requires a value.\n\n", true},
      // Option names are exact: --Space is the selector, so the word after it is one too many.
      {{"--Space", "main", "@0"}, 2, "Error: Unknown extra argument: main\n\n", true},
      {{"@0", "extra"}, 2, "Error: Unknown extra argument: extra\n\n", true},
      {{"--space", "main"}, 2, "Error: Missing snapshot selector.\n\n", true},
      {{"29990101T"}, 4, "\nError: Snapshot '29990101T' not found in space 'main'.", false},
      {{"@9"}, 4, "\nError: Snapshot selector '@9' is out of range", false},
      {{"nope"}, 4, "\nError: Snapshot 'nope' not found in space 'main'.", false},
  };
  const Tree before = DescribeTree(w_.Root());
  for (const auto& c : cases) {
    std::vector<std::string> args{"restore"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = w_.Kovra(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(Contains(r.err, "Usage:\r\n  kovra restore [options] <selector>\r\n"), c.usage)
        << r.err;
  }
  EXPECT_EQ(DescribeTree(w_.Root()), before);

  TempDir notWorkspace;
  test::ProcessOptions in;
  in.workingDirectory = notWorkspace.Path();
  const auto r = test::RunKovra({"restore", "@0"}, in);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(Contains(r.err, "Error: This directory is not a Kovra workspace.\n\n")) << r.err;
}

}  // namespace
}  // namespace kovra
