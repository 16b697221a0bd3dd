#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::RandomBytes;

using test::ReadFile;
using test::RunKovra;
using test::RunProcess;
using test::SnapshotIdOf;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

// Everything of a repository an autosave could leave behind, to compare before and after.
struct RepositoryState {
  std::string Rows;  // every snapshot row: space, id, status
  std::string Contents;
  std::string Trees;
  // Every file below snapshots/, store/cas, store/trees and tmp/, and the snapshot folders.
  std::set<std::string> Files;

  bool operator==(const RepositoryState&) const = default;
};

void PrintTo(const RepositoryState& state, std::ostream* out) {
  *out << "rows:\n" << state.Rows << "contents: " << std::count(state.Contents.begin(), state.Contents.end(), '\n')
       << "\ntrees: " << std::count(state.Trees.begin(), state.Trees.end(), '\n') << "\nfiles:\n";
  for (const auto& file : state.Files) *out << "  " << file << "\n";
}

class AutosaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a/b/one.txt", "one\n");
    WriteFile(w_ / "a/two.bin", RandomBytes(300000, 2));
    WriteFile(w_ / "top.txt", "top");
    fs::create_symlink("top.txt", w_ / "link");
  }

  std::string Sql(const std::string& query) const {
    const auto r = RunProcess(
        {"/usr/bin/sqlite3", (w_ / ".kovra/store/manifests/manifest.db").string(), query});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  RepositoryState State() const {
    RepositoryState state{
        Sql("select space, snapshot_id, status from snapshots order by seq"),
        Sql("select content_hash from contents order by content_hash"),
        Sql("select tree_hash from trees order by tree_hash"),
        {}};
    for (const char* folder : {"snapshots", "store/cas", "store/trees", "tmp"}) {
      if (!fs::exists(w_ / ".kovra" / folder)) continue;
      for (const auto& e : fs::recursive_directory_iterator(w_ / ".kovra" / folder)) {
        // The store's empty shard folders are left for gc; snapshot folders are history.
        if (e.is_directory() && std::string(folder) != "snapshots") continue;
        state.Files.insert(fs::relative(e.path(), w_.Root()).string());
      }
    }
    return state;
  }
  std::size_t SnapshotCount() const {
    return static_cast<std::size_t>(std::stoi(Sql("select count(*) from snapshots")));
  }

  SnapshotWorkspace w_;
};

TEST_F(AutosaveFixture, AnUnchangedFolderKeepsNothingAndAnEditKeepsASnapshot) {
  const auto first = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string id = SnapshotIdOf(first);
  EXPECT_NE(first.out.find("Mode        : CAS (incremental)\nSpace       : main\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(ReadFile(w_ / ".kovra/snapshots/main" / id / "note.md"), "\xEF\xBB\xBF" "Auto save");
  const RepositoryState kept = State();

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"autosave", "-m", "Auto save"},
        std::vector<std::string>{"AUTOSAVE", "--full", "--space", "main", "-m", "Auto save"}}) {
    const auto unchanged = w_.Kovra(args);
    ASSERT_EQ(unchanged.exitCode, 0) << unchanged.err;
    EXPECT_EQ(unchanged.out, "No changes since " + id + ".\n") << args.size();
    EXPECT_EQ(State(), kept) << args.size();
  }

  WriteFile(w_ / "top.txt", "edited");
  const auto edited = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  const std::string second = SnapshotIdOf(edited);
  EXPECT_NE(second, id);
  EXPECT_EQ(Sql("select snapshot_id from snapshots where status=1 order by seq"),
            id + "\n" + second + "\n");

  // A plain save still keeps every snapshot, and autosave then compares with that one.
  const auto saved = w_.Kovra({"save"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(SnapshotCount(), 3u);
  EXPECT_EQ(w_.Kovra({"autosave"}).out, "No changes since " + SnapshotIdOf(saved) + ".\n");
  EXPECT_EQ(SnapshotCount(), 3u);

  const auto verify = w_.Kovra({"verify", "@0"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  const auto gc = w_.Kovra({"gc"});
  EXPECT_EQ(gc.exitCode, 0) << gc.out << gc.err;
}

TEST_F(AutosaveFixture, EachSpaceIsComparedWithItsOwnNewestSnapshot) {
  ASSERT_EQ(w_.Kovra({"autosave"}).exitCode, 0);
  ASSERT_EQ(w_.Kovra({"space", "create", "dev"}).exitCode, 0);
  const auto firstInDev = w_.Kovra({"autosave", "--space", "dev"});
  ASSERT_EQ(firstInDev.exitCode, 0) << firstInDev.err;
  EXPECT_NE(firstInDev.out.find("Space       : dev\n"), std::string::npos) << firstInDev.out;
  EXPECT_EQ(w_.Kovra({"autosave", "--space", "dev"}).out,
            "No changes since " + SnapshotIdOf(firstInDev) + ".\n");
  EXPECT_EQ(Sql("select space, count(*) from snapshots group by space order by space"),
            "dev|1\nmain|1\n");
}

TEST_F(AutosaveFixture, BadArgumentsAndMissingSpacesChangeNothing) {
  ASSERT_EQ(w_.Kovra({"autosave"}).exitCode, 0);
  const RepositoryState before = State();
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"autosave", "--bogus"}, 2, "Error: Unknown argument '--bogus'."},
      {{"autosave", "--parallel", "2"}, 2, "Error: Unknown argument '--parallel'."},
      {{"autosave", "--dir", "a"}, 2, "Error: Unknown argument '--dir'."},
      {{"autosave", "--space"}, 2, "Error: --space requires a value."},
      {{"autosave", "--space", " "}, 2, "--space"},
      {{"autosave", "-m"}, 2, "Error: -m/--message requires a value."},
      {{"autosave", "-m", "a", "--message", "b"}, 2, "-m/--message"},
      {{"autosave", "--space", "nosuch"}, 4, "Error: Space 'nosuch' does not exist."},
      {{"autosave", "--space", "Bad/Name"}, 1, "Error: Invalid space name 'Bad/Name'."},
  };
  for (const auto& c : cases) {
    const auto r = w_.Kovra(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args[1];
  }
  EXPECT_EQ(State(), before);

  TempDir plain;
  const auto outside = RunKovra({"autosave"}, test::ProcessOptions{.workingDirectory = plain.Path()});
  EXPECT_EQ(outside.exitCode, 4) << outside.err;
}

TEST_F(AutosaveFixture, ACancelLineStopsTheAutosaveAndLeavesNothing) {
  ASSERT_EQ(w_.Kovra({"autosave"}).exitCode, 0);
  // Enough content that the save is still running when its first progress line appears.
  for (int i = 0; i < 40; ++i) {
    WriteFile(w_ / fmt::format("bulk/d{}", i % 5) / fmt::format("f{}", i),
              RandomBytes(1500000, 100 + static_cast<unsigned>(i)));
  }
  const RepositoryState before = State();
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", "cancel",
                             "Saving (CAS).", test::KovraBinary(), "autosave", "-m", "Auto save"},
                            test::ProcessOptions{.workingDirectory = w_.Root()});
  ASSERT_NE(r.out.find("interrupted=True"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nCanceled.\n"), std::string::npos) << r.out;
  EXPECT_EQ(State(), before);
}

// A full save re-creates a chunk file that went missing; when its result is unchanged, the discard
// must keep that file, which the rows of the kept snapshots name, or validate keeps failing and so
// does every later snapshot that shares the chunk.
TEST_F(AutosaveFixture, AnUnchangedFullAutosaveKeepsTheChunkFileItReCreated) {
  const auto first = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  std::vector<fs::path> chunks;
  for (const auto& e : fs::recursive_directory_iterator(w_ / ".kovra/store/cas")) {
    if (e.is_regular_file()) chunks.push_back(e.path());
  }
  ASSERT_GE(chunks.size(), 2u);
  std::sort(chunks.begin(), chunks.end());
  const std::string bytes = ReadFile(chunks.front());
  fs::remove(chunks.front());
  ASSERT_NE(w_.Kovra({"validate", "@0"}).exitCode, 0);

  const auto full = w_.Kovra({"autosave", "--full", "-m", "Auto save"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out, "No changes since " + SnapshotIdOf(first) + ".\n");
  EXPECT_EQ(SnapshotCount(), 1u);
  ASSERT_TRUE(fs::exists(chunks.front()));
  EXPECT_EQ(ReadFile(chunks.front()), bytes);
  const auto validate = w_.Kovra({"validate", "@0"});
  EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;

  WriteFile(w_ / "top.txt", "edited");
  const auto later = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_EQ(SnapshotCount(), 2u);
  const auto validateLater = w_.Kovra({"validate", "@0"});
  EXPECT_EQ(validateLater.exitCode, 0) << validateLater.out << validateLater.err;
}

// The undo of an unchanged autosave is the undo of a failed save: a kill in its middle leaves a
// snapshot folder without a row, which the next run removes, and nothing verify or gc refuse.
TEST_F(AutosaveFixture, AKillWhileDiscardingLeavesARepositoryTheNextRunsAccept) {
  const auto first = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const RepositoryState kept = State();

  const auto killed = w_.Kovra({"autosave", "-m", "Auto save"},
                               {{"KOVRA_FAULT_POINT", "save-undone-before-files"}});
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.out << killed.err;
  EXPECT_EQ(SnapshotCount(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}), 2);

  const auto verify = w_.Kovra({"verify", "@0"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  const auto gc = w_.Kovra({"gc"});
  EXPECT_EQ(gc.exitCode, 0) << gc.out << gc.err;
  const auto next = w_.Kovra({"autosave", "-m", "Auto save"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out, "No changes since " + SnapshotIdOf(first) + ".\n");
  EXPECT_EQ(State(), kept);
}

}  // namespace
}  // namespace kovra
