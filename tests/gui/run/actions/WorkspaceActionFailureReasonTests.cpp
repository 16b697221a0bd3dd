#include <QLabel>

#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/run/actions/WorkspaceSaveAction.h"
#include "gui/run/actions/WorkspaceVerifyAction.h"
#include "gui/run/commands/CommandErrorLine.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ActionTest;

class WorkspaceActionFailureReasonTest : public ActionTest {
 public:
  WorkspaceActionFailureReasonTest() {
    std::filesystem::create_directories(workspace_.Path() / ".kovra" / "snapshots" / "main");
  }
  bool Space(const std::function<void(WorkspaceEditSpaceAction&, WorkspaceEditSpaceAction::CommandDone)>& start) {
    WorkspaceEditSpaceAction spaces(commands_);
    return test::SpaceOutcome([&](WorkspaceEditSpaceAction::CommandDone done) { start(spaces, std::move(done)); })
        .Succeeded;
  }
  WorkspaceRepairAction repair_{commands_};
};

// Each failing command prints its progress, then its reason, and exits: the message keeps its
// sentence and says the reason beneath it, without opening the details.
TEST_F(WorkspaceActionFailureReasonTest, EachFailureMessageSaysTheCommandsOwnErrorLine) {
  struct Case {
    const char* name;
    int exit;
    std::string stderrText;
    std::function<bool(WorkspaceActionFailureReasonTest&)> run;
    QString title;
    QString message;
    std::string stdoutText = {};
  };
  const Case cases[] = {
      {"save while locked", 3,
       "Saving (CAS). scanning.  done 0  found 0\n"
       "Another Kovra process is already running for this repository.\nLock: /w/.kovra/.lock\n",
       [](auto& t) {
         return test::Outcome([&](ActionDone done) {
           WorkspaceSaveAction(t.commands_).TrySave(&t.owner_, t.Workspace(), "", false, std::move(done));
         });
       },
       "Save failed",
       "'kovra save' returned exit code 3.\n"
       "Another Kovra process is already running for this repository.\nLock: /w/.kovra/.lock"},
      {"space create with a bad name", 1,
       "Invalid space name. Must match: [a-z][a-z0-9_-]{0,63} (e.g., 'main'). (Parameter 'name')\n",
       [](auto& t) {
         return t.Space([&](auto& spaces, auto done) { spaces.TryCreate(&t.owner_, t.Workspace(), "Bad/Name", done); });
       },
       "Create failed",
       "'kovra space create' failed.\n"
       "Invalid space name. Must match: [a-z][a-z0-9_-]{0,63} (e.g., 'main'). (Parameter 'name')"},
      {"space delete of a space with snapshots", 1, "Error: The space 'dev' holds 2 snapshots; delete them first.\n",
       [](auto& t) {
         return t.Space([&](auto& spaces, auto done) { spaces.TryDelete(&t.owner_, t.Workspace(), "dev", done); });
       },
       "Delete failed", "'kovra space delete' failed.\nError: The space 'dev' holds 2 snapshots; delete them first."},
      {"repair verify of a damaged chunk", 6,
       "Repair verify...  done 1  chunks 3\nError: 1 chunk is damaged; 'kovra repair run' can rebuild it.\n",
       [](auto& t) {
         return test::Outcome(
             [&](ActionDone done) { t.repair_.TryVerifyRepair(&t.owner_, t.Workspace(), "", "S1", done); });
       },
       "Repair verify failed",
       "'kovra repair verify' returned exit code 6.\nError: 1 chunk is damaged; 'kovra repair run' can rebuild it."},
      {"repair verify that tells its findings on standard output", 6,
       "repair verify: starting repair verify\nrepair verify: repair verify found issues (1/1)\n",
       [](auto& t) {
         return test::Outcome(
             [&](ActionDone done) { t.repair_.TryVerifyRepair(&t.owner_, t.Workspace(), "", "S1", done); });
       },
       "Repair verify failed",
       "'kovra repair verify' returned exit code 6.\nNormal CAS damaged: 1 chunk file.\n- " + QString(97, 'E') +
           QChar(0x2026) + "\n'kovra repair run' can rebuild it within the parity capacity.",
       "Space: main\nStatus: complete\n\nNormal CAS damaged: 1 chunk file.\n"
       "  - " + std::string(120, 'E') + " corrupted: normal CAS chunk hash mismatch\n"
       "'kovra repair run' can rebuild it within the parity capacity.\n"},
      {"verify of a malformed database", 1,
       "Error: database disk image is malformed\nUsage hint: run 'kovra validate'.\nVerifying...\n",
       [](auto& t) {
         return test::Outcome([&](ActionDone done) {
           WorkspaceVerifyAction(t.commands_).TryVerify(&t.owner_, t.Workspace(), "", "", std::move(done));
         });
       },
       "Verify failed", "'kovra verify' returned exit code 1.\nError: database disk image is malformed"},
  };
  for (const Case& c : cases) {
    kovra_.SetStderr(c.stderrText);
    kovra_.SetStdout(c.stdoutText);
    kovra_.SetExit(c.exit);
    driver_.Messages.clear();
    EXPECT_FALSE(c.run(*this)) << c.name;
    ASSERT_FALSE(driver_.Messages.empty()) << c.name;
    EXPECT_EQ(driver_.Messages.back().Title, c.title) << c.name;
    EXPECT_EQ(driver_.Messages.back().Message, c.message) << c.name;
  }
}

TEST(CommandErrorLineTest, TakesTheNewestErrorLineElseTheNewestLineThatIsNoProgress) {
  const auto tail = [](std::vector<std::pair<CommandOutputKind, QString>> items) {
    std::vector<CommandOutput> out;
    for (auto& [kind, text] : items) out.push_back({QDateTime(), kind, text});
    return out;
  };
  using K = CommandOutputKind;
  const std::pair<std::vector<CommandOutput>, QString> cases[] = {
      {tail({{K::StdErr, "Error: first"}, {K::StdErr, "Error: second"}, {K::StdErr, "Usage: kovra gc"}}),
       "Error: second"},
      {tail({{K::StdErr, "GC... scanning cas...  done 2  garbage 0"}, {K::StdErr, "GC..."}}), ""},
      {tail({{K::StdErr, "disk full"}, {K::StdErr, "Saving (CAS). scanning.  done 1  found 2"}, {K::StdErr, "  "}}),
       "disk full"},
      {tail({{K::StdOut, "Error: on standard output"}, {K::System, "[run:x] exit=1"}}), ""},
      {tail({{K::StdErr, "one\r\nError: inside a report\nafter"}}), "Error: inside a report"},
      {tail({{K::StdErr, "GC..."}, {K::StdErr, "a"}, {K::StdErr, "b"}, {K::StdErr, "c"}, {K::StdErr, "d"}}), "b\nc\nd"},
      {tail({{K::StdErr, "older"}, {K::StdErr, ""}, {K::StdErr, "newer\r\nlast"}, {K::StdErr, "GC... analyzing...  garbage 0"}}),
       "newer\nlast"},
  };
  for (const auto& [items, expected] : cases) EXPECT_EQ(CommandErrorLine::From(items), expected);
  EXPECT_EQ(CommandErrorLine::Beneath("'kovra gc' returned exit code 1.", std::vector<CommandOutput>{}),
            "'kovra gc' returned exit code 1.");
}

}  // namespace
}  // namespace kovra::gui
