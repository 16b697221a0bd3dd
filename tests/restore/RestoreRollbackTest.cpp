#include "core/restore/RestoreRollback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/common/ConfinedDirectory.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"
#include "support/TempDir.h"

// The undo of a restore run works from what the run wrote ahead into its journal and from what
// its stash holds, and never from what the run meant to do: steps journaled but never taken
// change nothing, a journal cut short by a kill is read up to its last whole record, entries no
// journal names come back where their place is free, and a second undo finds nothing left to do.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

const std::string kRun = "20260101T000000000Z_01234567-89ab-7cde-8f01-23456789abcd";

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
  // A move into the stash as the restore makes it: journaled, then taken.
  void Stash(RestoreRunJournal& journal, const std::string& relative) {
    W().OpenDirectory(RestoreStashOps::ParentOf(stash_ + "/" + relative), true);
    RestoreStashOps::MovePathToStash(W(), relative, stash_ + "/" + relative, journal);
  }
  void Created(RestoreRunJournal& journal, const std::string& relative, bool folder) {
    journal.Add(RestoreMovedItem{Full(relative), "", folder});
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
  const std::vector<RestoreMovedItem> steps = {
      {Full("a.txt"), Full(stash_ + "/a.txt"), false},
      {Full("dir"), "", true},
      {Full("dir/new name\nwith a line break"), "", false},
  };
  {
    RestoreRunJournal journal(W(), journalPath_);
    for (const auto& step : steps) journal.Add(step);
    EXPECT_THROW(journal.Add(RestoreMovedItem{"/elsewhere/x", "", false}), InvalidOperationError);
  }
  // A record the kill cut short: its tag and half its lengths.
  std::ofstream(w_ / journalPath_, std::ios::app | std::ios::binary) << "M\x05\x00";

  CollectedSteps read;
  const auto contents = RestoreRunJournal::Read(W(), journalPath_, read);
  EXPECT_EQ(read.Items, steps);
  EXPECT_EQ(contents.Items, 3);
  EXPECT_FALSE(contents.Finished);
  EXPECT_THROW(RestoreRunJournal(W(), journalPath_), IoError);
}

TEST_F(RestoreRollbackTest, UndoPutsBackWhatWasTakenAndPassesOverWhatWasNot) {
  WriteFile(w_ / "replaced.txt", "the user's");
  WriteFile(w_ / "dir", "a file where the snapshot has a folder");
  WriteFile(w_ / "untouched.txt", "the user's too");
  {
    RestoreRunJournal journal(W(), journalPath_);
    Stash(journal, "replaced.txt");
    WriteFile(w_ / "replaced.txt", "restored");
    Stash(journal, "dir");
    fs::create_directory(w_ / "dir");
    Created(journal, "dir/inner.txt", false);
    WriteFile(w_ / "dir/inner.txt", "restored");
    WriteFile(w_ / "dir/.kovra-0123456789abcdef0123456789abcdef.tmp", "cut off");
    Created(journal, "fresh.txt", false);
    WriteFile(w_ / "fresh.txt", "restored");
    // The kill came after this move was journaled and before it was taken.
    journal.Add(RestoreMovedItem{Full("untouched.txt"), Full(stash_ + "/untouched.txt"), false});
  }

  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_FALSE(outcome.Finished);
  EXPECT_EQ(outcome.MovedBack, 2);
  EXPECT_TRUE(outcome.LeftInStash.empty());
  EXPECT_EQ(ReadFile(w_ / "replaced.txt"), "the user's");
  EXPECT_EQ(ReadFile(w_ / "dir"), "a file where the snapshot has a folder");
  EXPECT_EQ(ReadFile(w_ / "untouched.txt"), "the user's too");
  EXPECT_FALSE(fs::exists(w_ / "fresh.txt"));
  EXPECT_FALSE(fs::exists(w_ / stash_));
  EXPECT_FALSE(fs::exists(w_ / journalPath_));
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/restore-stash"));
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/restore-moved"));

  // Nothing is left to undo, and nothing is undone twice.
  const auto again = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_EQ(again.MovedBack, 0);
  EXPECT_EQ(again.Removed, 0);
  EXPECT_EQ(ReadFile(w_ / "replaced.txt"), "the user's");
}

// The entries of a run cut off late go on several threads, deepest first; a folder the run made
// still goes only after its files, an occupant moved back only after what replaced it, and no link
// is followed. Whether the threads start or not changes nothing of the outcome.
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
      RestoreRunJournal journal(W(), journalPath_);
      Created(journal, "tree", true);
      fs::create_directory(w_ / "tree");
      for (int folder = 0; folder < 4; ++folder) {
        const std::string at = "tree/d" + std::to_string(folder);
        Created(journal, at, true);
        fs::create_directory(w_ / at);
        for (int file = 0; file < 300; ++file) {
          Created(journal, at + "/f" + std::to_string(file), false);
          WriteFile(w_ / (at + "/f" + std::to_string(file)), "restored");
        }
      }
      // More folders than the undo holds open at once.
      for (int folder = 0; folder < 300; ++folder) {
        const std::string at = "tree/e" + std::to_string(folder);
        Created(journal, at, true);
        Created(journal, at + "/only.txt", false);
        WriteFile(w_ / (at + "/only.txt"), "restored");
      }
      Stash(journal, "keep.txt");
      WriteFile(w_ / "keep.txt", "restored");
      // The user put an empty folder where the run made a file.
      Created(journal, "tree/d0/replaced", false);
      fs::create_directory(w_ / "tree/d0/replaced");
      Created(journal, "outside-link/x.txt", false);
    }

    std::optional<WorkerGroup::StartFailureForTesting> failing;
    if (c.startsBeforeFailure >= 0) failing.emplace(c.startsBeforeFailure);
    const auto outcome = RestoreRollback::UndoRun(W(), kRun);
    failing.reset();

    EXPECT_EQ(outcome.Removed, 4 * 300 + 2 * 300 + 1 + 5 + 1);
    EXPECT_EQ(outcome.MovedBack, 1);
    EXPECT_TRUE(outcome.LeftInStash.empty());
    EXPECT_FALSE(fs::exists(w_ / "tree"));
    EXPECT_EQ(ReadFile(w_ / "keep.txt"), "the user's");
    EXPECT_EQ(ReadFile(outside / "x.txt"), "not the run's");
    EXPECT_FALSE(fs::exists(w_ / journalPath_));
    fs::remove(w_ / "outside-link");
    fs::remove(w_ / "keep.txt");
  }
}

TEST_F(RestoreRollbackTest, StashedEntriesNoJournalNamesComeBackWhereTheirPlaceIsFree) {
  WriteFile(w_ / (stash_ + "/sub/free.txt"), "mine");
  WriteFile(w_ / (stash_ + "/taken.txt"), "mine too");
  WriteFile(w_ / "taken.txt", "someone else's");

  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_EQ(outcome.MovedBack, 1);
  EXPECT_EQ(outcome.LeftInStash, std::vector<std::string>{"taken.txt"});
  EXPECT_EQ(ReadFile(w_ / "sub/free.txt"), "mine");
  EXPECT_EQ(ReadFile(w_ / "taken.txt"), "someone else's");
  EXPECT_EQ(ReadFile(w_ / (stash_ + "/taken.txt")), "mine too");

  fs::remove(w_ / "taken.txt");
  const auto retried = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_TRUE(retried.LeftInStash.empty());
  EXPECT_EQ(ReadFile(w_ / "taken.txt"), "mine too");
  EXPECT_FALSE(fs::exists(w_ / stash_));
}

TEST_F(RestoreRollbackTest, AFinishedRunLosesItsStashAndKeepsWhatItWrote) {
  WriteFile(w_ / "a.txt", "the user's");
  {
    RestoreRunJournal journal(W(), journalPath_);
    Stash(journal, "a.txt");
    WriteFile(w_ / "a.txt", "restored");
    journal.MarkFinished();
  }
  const auto outcome = RestoreRollback::UndoRun(W(), kRun);
  EXPECT_TRUE(outcome.Finished);
  EXPECT_EQ(outcome.MovedBack, 0);
  EXPECT_EQ(ReadFile(w_ / "a.txt"), "restored");
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/restore-stash"));
}

}  // namespace
}  // namespace kovra
