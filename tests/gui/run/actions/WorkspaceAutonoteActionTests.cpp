#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceAutonoteAction.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;
using test::ActionTest;

class WorkspaceAutonoteActionTest : public ActionTest {
 protected:
  WorkspaceAutonoteAction action_{commands_};
};

TEST_F(WorkspaceAutonoteActionTest, NormalisesWriteModeAndFormat) {
  // The mode ignores case but is not trimmed: "REPLACE" is accepted, while " overwrite" with its
  // leading space gives an empty string. Empty is the mark of an unusable mode, on which
  // TryAutonote refuses to run.
  const std::pair<QString, QString> modes[] = {
      {"append", "append"},   {"REPLACE", "replace"}, {"Overwrite", "overwrite"},
      {" overwrite", ""},     {"append ", ""},        {"", ""},
      {"delete", ""},         {QString(), ""}};
  for (const auto& [given, normal] : modes) {
    EXPECT_EQ(WorkspaceAutonoteAction::NormalizeWriteMode(given), normal) << given.toStdString();
  }
  // The format is lenient where the mode is strict. It is trimmed, and an unknown word such as
  // "details", an empty string or a null one falls back to standard, so a bad format does not stop
  // the action.
  const std::pair<QString, QString> formats[] = {{" DETAIL ", "detail"}, {"detail", "detail"},
                                                 {"standard", "standard"}, {"details", "standard"},
                                                 {"", "standard"},         {QString(), "standard"}};
  for (const auto& [given, normal] : formats) {
    EXPECT_EQ(WorkspaceAutonoteAction::NormalizeFormat(given), normal) << given.toStdString();
  }
}

// The primary snapshot receives the note and the secondary is what it is compared with, so the
// order matters: swapped values would write the note to the wrong snapshot.
TEST_F(WorkspaceAutonoteActionTest, PassesTrimmedValuesInTheirOrder) {
  struct Case {
    QString mode;
    QString format;
    QStringList tail;
  };
  const Case cases[] = {{"append", " DETAIL ", {"--format", "detail", "--append"}},
                        {"Replace", "standard", {"--format", "standard", "--replace"}},
                        {"APPEND", "other", {"--format", "standard", "--append"}}};
  int run = 0;
  for (const Case& c : cases) {
    EXPECT_TRUE(test::Outcome([&](ActionDone done) { action_.TryAutonote(&owner_, Workspace(), " main ", " P1 ", " S1 ", c.mode, c.format, std::move(done)); }));
    // Counted up before it is used, because the first recorded run has number 1.
    ++run;
    // The tail carries format and mode as normalised values: " DETAIL " with "append" ends the
    // command in --format detail --append.
    EXPECT_EQ(kovra_.Argv(run), (QStringList{"autonote", "--primary", "P1", "--secondary", "S1",
                                             "--space", "main"} +
                                 c.tail));
    EXPECT_EQ(kovra_.Cwd(run), Workspace());
  }
  EXPECT_EQ(driver_.ProgressTitles, (std::vector<QString>{"AutoNote...", "AutoNote...", "AutoNote..."}));
  EXPECT_EQ(driver_.Titles(), (QStringList{"AutoNote completed", "AutoNote completed", "AutoNote completed"}));
  // Messages are not cleared in this test, so index 0 belongs to the first case, the one in detail
  // format.
  EXPECT_EQ(driver_.Messages[0].Message, "AutoNote finished successfully.");
  EXPECT_TRUE(driver_.Messages[0].Details.contains(
      "Command:\nkovra autonote --primary P1 --secondary S1 --space main --format detail --append"));
}

TEST_F(WorkspaceAutonoteActionTest, RefusesBadInputBeforeRunning) {
  struct Case {
    QString space, primary, secondary, mode;
    QString message;
    QString details;
  };
  // Each row breaks one rule and keeps the other values valid, so the message tells which check
  // stopped it. Ids are compared trimmed and without regard to case: " abc " and "ABC" count as
  // the same snapshot. The details show trimmed ids but the mode exactly as given, with its
  // leading space.
  const Case cases[] = {
      {" ", "P", "S", "append", "No space is selected.", "Select a space and try again."},
      {"main", " ", "S", "append", "Select two snapshots first.",
       "Primary receives the note. Secondary is used as the comparison source."},
      {"main", "P", "", "append", "Select two snapshots first.",
       "Primary receives the note. Secondary is used as the comparison source."},
      {"main", " abc ", "ABC", "append", "Primary and secondary must be different snapshots.",
       "Primary:\nabc\n\nSecondary:\nABC"},
      {"main", "P", "S", " overwrite", "Invalid AutoNote write mode.", "Write mode:\n overwrite"},
      {"main", "P", "S", "", "Invalid AutoNote write mode.", "Write mode:\n"},
  };
  for (const Case& c : cases) {
    // The driver collects messages over the whole test; without clearing, the size check would
    // hold for the first case and fail for the second.
    driver_.Messages.clear();
    EXPECT_FALSE(test::Outcome([&](ActionDone done) { action_.TryAutonote(&owner_, Workspace(), c.space, c.primary, c.secondary, c.mode, "standard", std::move(done)); }));
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.message.toStdString();
    EXPECT_EQ(driver_.Messages[0].Title, "AutoNote");
    EXPECT_EQ(driver_.Messages[0].Message, c.message);
    EXPECT_EQ(driver_.Messages[0].Details, c.details);
    EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Warning);
  }
  driver_.Messages.clear();
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { action_.TryAutonote(&owner_, Workspace() + "/gone", "main", "P", "S", "append", "", std::move(done)); }));
  EXPECT_EQ(driver_.Titles(), QStringList{"Folder not found"});
  // Counted once for all seven refusals, the six rows and the folder that does not exist: none of
  // them started the program.
  EXPECT_EQ(kovra_.Runs(), 0);
  EXPECT_TRUE(driver_.ProgressTitles.empty());
}

TEST_F(WorkspaceAutonoteActionTest, AsksBeforeOverwritingAndRefusesWhenItCannotAsk) {
  // With No first and Yes second, the single run counted after the loop can be placed: run 1
  // belongs to Yes.
  const std::pair<R, bool> answers[] = {{R::No, false}, {R::Yes, true}};
  for (const auto& [answer, runs] : answers) {
    driver_.Messages.clear();
    driver_.Answer(answer);
    EXPECT_EQ(test::Outcome([&](ActionDone done) { action_.TryAutonote(&owner_, Workspace(), "main", "P", "S", "OVERWRITE", "detail", std::move(done)); }), runs);
    // The question is message 0 in both rounds. After Yes a completion report follows it, so the
    // number of messages is not compared here.
    const auto& question = driver_.Messages.at(0);
    EXPECT_EQ(question.Title, "Overwrite note.md?");
    EXPECT_EQ(question.Message, "This will replace the entire note of the primary snapshot.");
    EXPECT_EQ(question.Details, "Working folder:\n" + Workspace() +
                                    "\n\nSpace:\nmain\n\nPrimary snapshot:\nP\n\nSecondary snapshot:\nS");
    EXPECT_EQ(question.Buttons, MessageWindowButtons::YesNo);
    // No is preselected, so accepting the default leaves the existing note alone.
    EXPECT_EQ(question.DefaultResult, R::No);
  }
  EXPECT_EQ(kovra_.Runs(), 1);
  EXPECT_EQ(kovra_.Argv(1).back(), "--overwrite");

  // No window to ask in: the user's whole note is not replaced unasked.
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { action_.TryAutonote(nullptr, Workspace(), "main", "P", "S", "overwrite", "", std::move(done)); }));
  EXPECT_EQ(kovra_.Runs(), 1);
}

TEST_F(WorkspaceAutonoteActionTest, ReportsFailureAndCancellation) {
  struct Case {
    int exit;
    QString title;
    QString message;
    MessageWindowIcon icon;
  };
  // Exit code 130, the shell convention for an interrupt (128 + 2), is reported as a cancellation
  // with a warning; another nonzero code such as 4 is an error and is quoted in the message.
  const Case cases[] = {
      {4, "AutoNote failed", "'kovra autonote' returned exit code 4.", MessageWindowIcon::Error},
      {130, "AutoNote canceled", "The command was canceled.", MessageWindowIcon::Warning},
  };
  for (const Case& c : cases) {
    driver_.Messages.clear();
    kovra_.SetExit(c.exit);
    kovra_.SetStdout("Error: selector names nothing\n");
    EXPECT_FALSE(test::Outcome([&](ActionDone done) { action_.TryAutonote(&owner_, Workspace(), "main", "P", "S", "append", "", std::move(done)); }));
    ASSERT_EQ(driver_.Messages.size(), 1u);
    EXPECT_EQ(driver_.Messages[0].Title, c.title);
    EXPECT_EQ(driver_.Messages[0].Message, c.message);
    EXPECT_EQ(driver_.Messages[0].Icon, c.icon);
    // Both outcomes carry the end of the program's output, so the reason kovra printed reaches the
    // user even after a cancellation.
    EXPECT_TRUE(driver_.Messages[0].Details.contains("TAIL (truncated):\n"));
    EXPECT_TRUE(driver_.Messages[0].Details.contains("Error: selector names nothing\n"));
  }
}

}  // namespace
}  // namespace kovra::gui
