#include "core/restore/RestoreRollback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"
#include "core/restore/RestoreUndoReport.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"
#include "support/WithoutPermissionOverride.h"

// The undo of a restore run works from what the run wrote ahead into its journal, and touches an
// entry only while it is exactly what the run left: steps journaled but never taken change
// nothing, entries changed since stay, stashed entries whose place is taken wait in the recovery
// folder, a journal cut short by a kill is read up to its last whole record, a journal that cannot
// be trusted is never applied, and a second undo finds nothing left to do.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::Contains;
using test::ReadFile;
using test::WriteFile;

const std::string kRun = "20260101T000000000Z_01234567-89ab-7cde-8f01-23456789abcd";
const std::string kRecovered = ".kovra/recovered/" + kRun;

RestoreEntryIdentity IdentityOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return RestoreEntryIdentity::Of(info);
}

class RestoreRollbackTest : public ::testing::Test {
 protected:
  RestoreRollbackTest() {
    fs::create_directories(w_ / ".kovra/tmp");
    workspace_.emplace(w_.Str());
    stash_ = RestoreRollback::StashFolderOf(*workspace_, kRun);
    journalPath_ = RestoreRollback::JournalOf(*workspace_, kRun);
  }

  const ConfinedDirectory& W() const { return *workspace_; }
  std::string Full(const std::string& relative) const { return W().FullPath(relative); }
  RestoreRunJournal NewJournal() const { return RestoreRunJournal(W(), journalPath_, stash_); }
  // A move into the stash as the restore makes it: journaled, then taken.
  void Stash(RestoreRunJournal& journal, const std::string& relative) {
    W().OpenDirectory(RestoreStashOps::ParentOf(stash_ + "/" + relative), true);
    RestoreStashOps::MovePathToStash(W(), relative, stash_ + "/" + relative, journal);
  }
  // A file or link about to be written where nothing stood.
  void AboutToWrite(RestoreRunJournal& journal, const std::string& relative) {
    journal.Add(RestoreMovedItem{Full(relative), "", false});
  }
  // An entry the run has made, journaled with its identity.
  void Made(RestoreRunJournal& journal, const std::string& relative, bool replaces = false) {
    RestoreMovedItem item{Full(relative), "", fs::is_directory(fs::symlink_status(w_ / relative)),
                          IdentityOf(w_ / relative)};
    item.ReplacesStashed = replaces;
    journal.Add(item);
  }
  void WriteMade(RestoreRunJournal& journal, const std::string& relative,
                 const std::string& content, bool replaces = false) {
    if (!replaces) AboutToWrite(journal, relative);
    WriteFile(w_ / relative, content);
    Made(journal, relative, replaces);
  }
  void MakeFolder(RestoreRunJournal& journal, const std::string& relative, bool replaces = false) {
    fs::create_directory(w_ / relative);
    Made(journal, relative, replaces);
  }
  bool RunLeftovers() const {
    return fs::exists(w_ / ".kovra/tmp/restore-stash") ||
           fs::exists(w_ / ".kovra/tmp/restore-moved");
  }

  test::TempDir w_;
  std::optional<ConfinedDirectory> workspace_;
  std::string stash_;
  std::string journalPath_;
};

struct CollectedSteps : IRestoreMovedSink {
  void Add(const RestoreMovedItem& item) override { Items.push_back(item); }
  std::vector<RestoreMovedItem> Items;
};

TEST_F(RestoreRollbackTest, TheJournalIsReadUpToItsLastWholeRecord) {
  const RestoreEntryIdentity identity{1, 2, S_IFREG | 0644, 3, 4, 5, 6, 7};
  const RestoreEntryIdentity folder{1, 9, S_IFDIR | 0755, 4096, 4, 5, 6, 7};
  std::vector<RestoreMovedItem> steps = {
      {Full("a.txt"), Full(stash_ + "/a.txt"), false, identity},
      {Full("dir"), "", true, folder},
      {Full("dir/new name\nwith a line break"), "", false},
      {Full("dir/new name\nwith a line break"), "", false, identity},
  };
  steps[1].ReplacesStashed = true;
  {
    RestoreRunJournal journal = NewJournal();
    for (const auto& step : steps) journal.Add(step);
    EXPECT_THROW(journal.Add(RestoreMovedItem{"/elsewhere/x", "", false}), InvalidOperationError);
    // A move is journaled only to the run's own stash path, and only with its identity.
    EXPECT_THROW(
        journal.Add(RestoreMovedItem{Full("b.txt"), Full(stash_ + "/c.txt"), false, identity}),
        InvalidOperationError);
    EXPECT_THROW(journal.Add(RestoreMovedItem{Full("b.txt"), Full(stash_ + "/b.txt"), false}),
                 InvalidOperationError);
  }
  // A record the kill cut short: its tag and half its length.
  std::ofstream(w_ / journalPath_, std::ios::app | std::ios::binary) << "W\x05\x00";

  CollectedSteps read;
  const auto contents = RestoreRunJournal::Read(W(), journalPath_, stash_, read);
  EXPECT_EQ(read.Items, steps);
  EXPECT_EQ(contents.Items, 4);
  EXPECT_FALSE(contents.Finished);
  EXPECT_FALSE(contents.Distrust);
  EXPECT_THROW(RestoreRunJournal(W(), journalPath_, stash_), IoError);
}

TEST_F(RestoreRollbackTest, UndoPutsBackWhatWasTakenAndPassesOverWhatWasNot) {
  WriteFile(w_ / "replaced.txt", "the user's");
  WriteFile(w_ / "dir", "a file where the snapshot has a folder");
  WriteFile(w_ / "untouched.txt", "the user's too");
  {
    RestoreRunJournal journal = NewJournal();
    Stash(journal, "replaced.txt");
    WriteMade(journal, "replaced.txt", "restored", true);
    Stash(journal, "dir");
    MakeFolder(journal, "dir", true);
    WriteMade(journal, "dir/inner.txt", "restored");
    WriteFile(w_ / "dir/.kovra-0123456789abcdef0123456789abcdef.tmp", "cut off");
    WriteMade(journal, "fresh.txt", "restored");
    // The kill came after this move was journaled and before it was taken.
    journal.Add(RestoreMovedItem{Full("untouched.txt"), Full(stash_ + "/untouched.txt"), false,
                                 IdentityOf(w_ / "untouched.txt")});
  }

  test::RecordingSink<RestoreUndoProgress> progress;
  const auto outcome = RestoreRollback::UndoRun(W(), kRun, 0, &progress);
  EXPECT_TRUE(outcome.IsClean());
  EXPECT_EQ(outcome.MovedBack, 2);
  EXPECT_EQ(outcome.Removed, 5);
  EXPECT_EQ(ReadFile(w_ / "replaced.txt"), "the user's");
  EXPECT_EQ(ReadFile(w_ / "dir"), "a file where the snapshot has a folder");
  EXPECT_EQ(ReadFile(w_ / "untouched.txt"), "the user's too");
  EXPECT_FALSE(fs::exists(w_ / "fresh.txt"));
  EXPECT_FALSE(RunLeftovers());
  EXPECT_FALSE(fs::exists(w_ / ".kovra/recovered"));
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.back().Done, 9);
  EXPECT_EQ(progress.values.back().Total, 9);

  // Nothing is left to undo, and nothing is undone twice.
  const auto again = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_EQ(again.MovedBack, 0);
  EXPECT_EQ(again.Removed, 0);
  EXPECT_EQ(ReadFile(w_ / "replaced.txt"), "the user's");
}

// What the user did after the run was cut off stays: an edited or replaced file, a file put where
// the run's was removed, entries added to a folder the run made. A stashed original whose place
// is now the user's goes to the recovery folder, which the report names with each entry.
TEST_F(RestoreRollbackTest, EntriesChangedSinceStayAndDisplacedOriginalsWaitInTheRecoveryFolder) {
  WriteFile(w_ / "a.txt", "original a");
  WriteFile(w_ / "b.txt", "original b");
  WriteFile(w_ / "link-place", "original link place");
  {
    RestoreRunJournal journal = NewJournal();
    Stash(journal, "a.txt");
    WriteMade(journal, "a.txt", "restored a", true);
    Stash(journal, "b.txt");
    WriteMade(journal, "b.txt", "restored b", true);
    MakeFolder(journal, "sub");
    WriteMade(journal, "sub/c.txt", "restored c");
    WriteMade(journal, "d.txt", "restored d");
    Stash(journal, "link-place");
    fs::create_symlink("a.txt", w_ / "link-place");
    Made(journal, "link-place", true);
  }
  // After the kill: a.txt edited in place, b.txt replaced by another file, sub gets a new file,
  // d.txt only touched, and the link replaced by one to elsewhere.
  std::ofstream(w_ / "a.txt", std::ios::app) << " and the user's edit";
  fs::remove(w_ / "b.txt");
  WriteFile(w_ / "b.txt", "the user's b");
  WriteFile(w_ / "sub/new.txt", "the user's new file");
  fs::last_write_time(w_ / "d.txt", fs::last_write_time(w_ / "d.txt") + std::chrono::seconds(5));
  fs::remove(w_ / "link-place");
  fs::create_symlink("b.txt", w_ / "link-place");

  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_FALSE(outcome.IsClean());
  EXPECT_EQ(outcome.FailureCount, 0);
  EXPECT_EQ(outcome.Removed, 1);  // sub/c.txt
  EXPECT_EQ(outcome.Kept, 2);     // d.txt and sub
  EXPECT_EQ(outcome.SetAsideCount, 3);
  EXPECT_EQ(ReadFile(w_ / "a.txt"), "restored a and the user's edit");
  EXPECT_EQ(ReadFile(w_ / "b.txt"), "the user's b");
  EXPECT_EQ(ReadFile(w_ / "sub/new.txt"), "the user's new file");
  EXPECT_FALSE(fs::exists(w_ / "sub/c.txt"));
  EXPECT_EQ(ReadFile(w_ / "d.txt"), "restored d");
  EXPECT_EQ(fs::read_symlink(w_ / "link-place"), "b.txt");
  EXPECT_EQ(ReadFile(w_ / kRecovered / "a.txt"), "original a");
  EXPECT_EQ(ReadFile(w_ / kRecovered / "b.txt"), "original b");
  EXPECT_EQ(ReadFile(w_ / kRecovered / "link-place"), "original link place");
  EXPECT_FALSE(RunLeftovers());

  const std::string report = RestoreUndoReport::Describe(W(), "The run", stash_, outcome);
  EXPECT_TRUE(Contains(report, "3 entries of its stash could not go back and are kept in " +
                                   kRecovered +
                                   "/: a.txt (changed since the interrupted restore); "
                                   "b.txt (changed since the interrupted restore); link-place"))
      << report;
  EXPECT_TRUE(Contains(report, "2 entries it had written changed since")) << report;
}

// The entries of a run cut off late go on several threads, deepest first; a folder the run made
// still goes only after its files, an occupant moved back only after what replaced it, and no link
// is followed, even for a record whose identity is the one of what the link points to. Whether the
// threads start or not changes nothing of the outcome.
TEST_F(RestoreRollbackTest, ManyCreatedFilesGoInAnyOrderButFoldersAndMovesBackKeepTheirs) {
  struct Case {
    const char* name;
    int startsBeforeFailure;  // -1: every thread starts
  };
  for (const Case c : {Case{"threads", -1}, Case{"no thread starts", 0}, Case{"two start", 2}}) {
    SCOPED_TRACE(c.name);
    test::TempDir outside;
    WriteFile(outside / "x.txt", "not the run's");
    fs::create_directory_symlink(outside.Path(), w_ / "outside-link");
    WriteFile(w_ / "keep.txt", "the user's");
    {
      RestoreRunJournal journal = NewJournal();
      MakeFolder(journal, "tree");
      for (int folder = 0; folder < 4; ++folder) {
        const std::string at = "tree/d" + std::to_string(folder);
        MakeFolder(journal, at);
        for (int file = 0; file < 300; ++file) {
          WriteMade(journal, at + "/f" + std::to_string(file), "restored");
        }
      }
      // More folders than the undo holds open at once.
      for (int folder = 0; folder < 300; ++folder) {
        const std::string at = "tree/e" + std::to_string(folder);
        MakeFolder(journal, at);
        WriteMade(journal, at + "/only.txt", "restored");
      }
      Stash(journal, "keep.txt");
      WriteMade(journal, "keep.txt", "restored", true);
      journal.Add(
          RestoreMovedItem{Full("outside-link/x.txt"), "", false, IdentityOf(outside / "x.txt")});
    }
    // The user put an empty folder where the run made a file.
    fs::remove(w_ / "tree/d0/f7");
    fs::create_directory(w_ / "tree/d0/f7");

    std::optional<WorkerGroup::StartFailureForTesting> failing;
    if (c.startsBeforeFailure >= 0) failing.emplace(c.startsBeforeFailure);
    const auto outcome = RestoreRollback::UndoRun(W(), kRun);
    failing.reset();

    EXPECT_EQ(outcome.Removed, 4 * 300 - 1 + 2 * 300 + 3 + 1);
    EXPECT_EQ(outcome.Kept, 3);  // tree/d0/f7, tree/d0, tree
    EXPECT_EQ(outcome.MovedBack, 1);
    EXPECT_TRUE(outcome.IsClean());
    EXPECT_EQ(test::DescribeTree(w_ / "tree"),
              (std::map<std::string, std::string>{{"d0", "dir"}, {"d0/f7", "dir"}}));
    EXPECT_EQ(ReadFile(w_ / "keep.txt"), "the user's");
    EXPECT_EQ(ReadFile(outside / "x.txt"), "not the run's");
    EXPECT_FALSE(fs::exists(w_ / journalPath_));
    fs::remove(w_ / "outside-link");
    fs::remove(w_ / "keep.txt");
    fs::remove_all(w_ / "tree");
  }
}

std::string HashOf(const std::string& content) {
  const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return hasher->FinalizeHexAndReset();
}

// A kill between a writer's rename and the record of what it wrote leaves a file with no identity
// journaled: it is the run's only while it holds the content the run was writing.
TEST_F(RestoreRollbackTest, AFileWrittenJustBeforeTheKillIsKnownByItsContent) {
  WriteFile(w_ / "replaced.txt", "original");
  const auto expect = [&](RestoreRunJournal& journal, const std::string& relative) {
    RestoreMovedItem item{Full(relative), "", false};
    item.ContentHash = HashOf("restored");
    journal.Add(item);
  };
  {
    RestoreRunJournal journal = NewJournal();
    AboutToWrite(journal, "fresh.txt");
    expect(journal, "fresh.txt");
    WriteFile(w_ / "fresh.txt", "restored");
    Stash(journal, "replaced.txt");
    expect(journal, "replaced.txt");
    WriteFile(w_ / "replaced.txt", "restored");
    AboutToWrite(journal, "users.txt");
    expect(journal, "users.txt");
    // Never written by the run; the user put a file of another content there since.
    WriteFile(w_ / "users.txt", "the user's");
    AboutToWrite(journal, "never.txt");
    expect(journal, "never.txt");
  }
  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_TRUE(outcome.IsClean());
  EXPECT_EQ(outcome.Removed, 2);
  EXPECT_EQ(outcome.MovedBack, 1);
  EXPECT_FALSE(fs::exists(w_ / "fresh.txt"));
  EXPECT_EQ(ReadFile(w_ / "replaced.txt"), "original");
  EXPECT_EQ(ReadFile(w_ / "users.txt"), "the user's");
  EXPECT_FALSE(RunLeftovers());
}

TEST_F(RestoreRollbackTest, AFinishedRunLosesItsStashAndKeepsWhatItWrote) {
  WriteFile(w_ / "a.txt", "the user's");
  {
    RestoreRunJournal journal = NewJournal();
    Stash(journal, "a.txt");
    WriteMade(journal, "a.txt", "restored", true);
    journal.MarkFinished();
  }
  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_TRUE(outcome.Finished);
  EXPECT_EQ(outcome.MovedBack, 0);
  EXPECT_EQ(ReadFile(w_ / "a.txt"), "restored");
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/restore-stash"));
}

// Only a missing entry counts as gone. A step that fails otherwise (here: the folder may not be
// written) is reported with its path and cause, and the journal and the stash stay until a later
// undo can finish.
TEST_F(RestoreRollbackTest, AFailedStepIsReportedAndKeepsTheJournalForTheNextAttempt) {
  WriteFile(w_ / "locked/a.txt", "original a");
  {
    RestoreRunJournal journal = NewJournal();
    WriteMade(journal, "locked/new.txt", "restored");
    Stash(journal, "locked/a.txt");
    WriteMade(journal, "locked/a.txt", "restored a", true);
  }
  fs::permissions(w_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  RestoreRollback::Outcome outcome;
  test::RunWithoutPermissionOverride([&] { outcome = RestoreRollback::UndoRun(W(), kRun); });
  fs::permissions(w_ / "locked", fs::perms::owner_all);

  EXPECT_EQ(outcome.FailureCount, 2);
  ASSERT_EQ(outcome.Failures.size(), 2u);
  EXPECT_EQ(outcome.Failures[0].Path, Full("locked/a.txt"));
  EXPECT_EQ(outcome.Failures[0].Why, "could not be removed: Permission denied");
  EXPECT_EQ(outcome.Failures[1].Path, Full("locked/new.txt"));
  EXPECT_EQ(outcome.Failures[1].Why, "could not be removed: Permission denied");
  const std::string report = RestoreUndoReport::Describe(W(), "The run", stash_, outcome);
  EXPECT_TRUE(Contains(report, "'" + Full("locked/new.txt") +
                                   "' could not be removed: Permission "
                                   "denied"))
      << report;
  EXPECT_TRUE(fs::exists(w_ / journalPath_));
  EXPECT_EQ(ReadFile(w_ / stash_ / "locked/a.txt"), "original a");
  EXPECT_EQ(ReadFile(w_ / "locked/a.txt"), "restored a");

  const auto retried = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_TRUE(retried.IsClean());
  EXPECT_EQ(retried.MovedBack, 1);
  EXPECT_EQ(ReadFile(w_ / "locked/a.txt"), "original a");
  EXPECT_FALSE(fs::exists(w_ / "locked/new.txt"));
  EXPECT_FALSE(RunLeftovers());
}

}  // namespace
}  // namespace kovra
