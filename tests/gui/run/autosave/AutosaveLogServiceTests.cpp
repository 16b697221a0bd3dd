#include "gui/run/autosave/AutosaveLogService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include <QTimeZone>

#include "core/common/UtcTicks.h"
#include "gui/support/ScopedUserFolders.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedUserFolders;
using test::WriteFile;

class AutosaveLogServiceTest : public ::testing::Test {
 protected:
  fs::path Logs() const { return fs::path(folders_.DataHome()) / "kovra/logs"; }
  std::string Log() const { return ReadFile(Logs() / "autosave.log"); }

  ScopedUserFolders folders_;
  AutosaveLogService log_;
};

TEST_F(AutosaveLogServiceTest, HeaderShowsOneInstantInLocalAndUtcForm) {
  const std::int64_t ticks = *UtcTicks::TryParseRoundTrip("2025-03-01T05:05:09.1234567Z");
  struct Case {
    int offset;
    const char* local;
  };
  const Case cases[] = {{9 * 3600, "2025-03-01T14:05:09.1234567+09:00"},
                        {0, "2025-03-01T05:05:09.1234567+00:00"},
                        {-(5 * 3600 + 30 * 60), "2025-02-28T23:35:09.1234567-05:30"}};
  for (const Case& c : cases) {
    EXPECT_EQ(AutosaveLogService::CreateEntryHeader(ticks, c.offset, "autosave", std::nullopt,
                                                    "/w", "main"),
              QStringLiteral("=== Autosave log ===\nLocal: ") + c.local +
                  "\nUTC: 2025-03-01T05:05:09.1234567Z\nOperation: autosave\nReason: \n"
                  "Workspace: /w\nSpace: main\n");
  }
}

TEST_F(AutosaveLogServiceTest, AppendsEntriesEachClosedByOneEmptyLine) {
  log_.WriteMessage("autosave", "workspace missing", "/gone", "main");
  log_.WriteException("autonote", std::nullopt, "/w", std::nullopt,
                      std::make_exception_ptr(std::runtime_error("disk full")));
  const std::string text = Log();
  const std::regex expected(
      "=== Autosave log ===\nLocal: [-0-9T:.+]+\nUTC: [-0-9T:.]+Z\nOperation: autosave\n"
      "Reason: workspace missing\nWorkspace: /gone\nSpace: main\n\n"
      "=== Autosave log ===\nLocal: [-0-9T:.+]+\nUTC: [-0-9T:.]+Z\nOperation: autonote\n"
      "Reason: \nWorkspace: /w\nSpace: \n\n--- exception ---\nstd::runtime_error: disk full\n\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(AutosaveLogServiceTest, CommandEntriesCarryTheRunAndItsOutput) {
  CommandLine command;
  command.FileName = "kovra";
  command.ArgumentList = {"autosave", "-m", "Auto save", "--space", "main"};
  command.WorkingDirectory = "/w";
  CommandResult result;
  result.RunId = QUuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  result.ExitCode = 130;
  result.WasCancelled = true;
  result.Elapsed = std::chrono::milliseconds(90'061'500);
  const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9, 123), QTimeZone(9 * 3600));
  result.Tail = {{at, CommandOutputKind::System, "Started"}, {at, CommandOutputKind::StdErr, ""},
                 {at.addSecs(1), CommandOutputKind::StdOut, "Saved."}};
  log_.WriteCommandResult("autosave", "Autosave was canceled.", "/w", "main", command, result);

  CommandResult bare;
  CommandLine noFolder;
  noFolder.FileName = "kovra";
  log_.WriteCommandResult("autonote", std::nullopt, "/w", "main", noFolder, bare);
  log_.WriteException("autonote", "Failed to start autosave command.", "/w", "main",
                      std::make_exception_ptr(std::runtime_error("no such file")), &command);

  const std::string header = "=== Autosave log ===\nLocal: [-0-9T:.+]+\nUTC: [-0-9T:.]+Z\n";
  const std::regex expected(
      header +
      "Operation: autosave\nReason: Autosave was canceled\\.\nWorkspace: /w\nSpace: main\n"
      "WorkingDirectory: /w\nCommand: kovra autosave -m \"Auto save\" --space main\n"
      "RunId: 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\nExitCode: 130\nCanceled: True\n"
      "Elapsed: 1\\.01:01:01\\.5000000\n\n--- output ---\n"
      "\\[2025-03-01T14:05:09\\.1230000\\+09:00\\] \\[System\\] Started\n"
      "\\[2025-03-01T14:05:09\\.1230000\\+09:00\\] \\[StdErr\\] \n"
      "\\[2025-03-01T14:05:10\\.1230000\\+09:00\\] \\[StdOut\\] Saved\\.\n\n" +
      header +
      "Operation: autonote\nReason: \nWorkspace: /w\nSpace: main\nWorkingDirectory: \n"
      "Command: kovra \nRunId: 00000000-0000-0000-0000-000000000000\nExitCode: \\(none\\)\n"
      "Canceled: False\nElapsed: 00:00:00\n\n--- output ---\n\\(no output\\)\n\n" +
      header +
      "Operation: autonote\nReason: Failed to start autosave command\\.\nWorkspace: /w\n"
      "Space: main\nWorkingDirectory: /w\nCommand: kovra autosave -m \"Auto save\" --space main\n"
      "\n--- exception ---\nstd::runtime_error: no such file\n\n");
  const std::string text = Log();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(AutosaveLogServiceTest, CutsOversizedEntriesKeepingHeadAndTail) {
  QString entry;
  for (int i = 0; i < 300'000; ++i) entry += QChar(u'a' + i % 26);
  const QString limited = AutosaveLogService::LimitEntry(entry);
  ASSERT_EQ(limited.size(), 262'144);
  EXPECT_EQ(limited.left(4'096), entry.left(4'096));
  EXPECT_EQ(limited.mid(4'096, 61),
            QStringLiteral("\n--- entry truncated; keeping header and trailing output ---\n"));
  EXPECT_EQ(limited.right(257'987), entry.right(257'987));
  const QString fits(262'144, u'x');
  EXPECT_EQ(AutosaveLogService::LimitEntry(fits), fits);
}

TEST_F(AutosaveLogServiceTest, RotatesBeforeAnEntryWouldPassOneMebibyte) {
  fs::create_directories(Logs());
  WriteFile(Logs() / "autosave.log", std::string(1'048'000, 'o'));
  for (int n = 1; n <= 5; ++n) {
    WriteFile(Logs() / ("autosave." + std::to_string(n) + ".log"), "archive " + std::to_string(n));
  }
  // A small entry still fits: no rotation.
  log_.WriteMessage("a", "b", "c", "d");
  const std::size_t afterFirst = fs::file_size(Logs() / "autosave.log");
  ASSERT_GT(afterFirst, 1'048'000u);
  ASSERT_LT(afterFirst, 1'048'576u);

  // An entry that would carry it over starts a new log; archives shift and the oldest goes.
  log_.WriteMessage(std::string(1'000, 'x'), "b", "c", "d");
  EXPECT_EQ(fs::file_size(Logs() / "autosave.1.log"), afterFirst);
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(ReadFile(Logs() / ("autosave." + std::to_string(n) + ".log")),
              "archive " + std::to_string(n - 1));
  }
  EXPECT_FALSE(fs::exists(Logs() / "autosave.6.log"));
  const std::string fresh = Log();
  EXPECT_TRUE(fresh.starts_with("=== Autosave log ===\n"));
  EXPECT_NE(fresh.find("Operation: " + std::string(1'000, 'x') + "\n"), std::string::npos);
  EXPECT_TRUE(fresh.ends_with("Space: d\n\n"));
}

TEST_F(AutosaveLogServiceTest, AnUnwritableLogLosesTheEntryQuietly) {
  fs::create_directories(Logs() / "autosave.log");
  log_.WriteMessage("a", "b", "c", "d");
  EXPECT_TRUE(fs::is_directory(Logs() / "autosave.log"));
  fs::remove(Logs() / "autosave.log");
  log_.WriteMessage("again", "b", "c", "d");
  EXPECT_NE(Log().find("Operation: again\n"), std::string::npos);
}

}  // namespace
}  // namespace kovra::gui
