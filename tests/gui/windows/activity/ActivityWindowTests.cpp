// The activity window over fixture logs: paging, header and state texts, the warning shown once,
// the record switch writing only "enabled", and the commands it runs.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <numeric>

#include "gui/windows/activity/ActivityColumnWidths.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/windows/activity/ActivityWindowText.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/WrapAnywhereLabel.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/Eventually.h"
#include "support/ChildProcess.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kSchema =
    "CREATE TABLE activity_entries (id TEXT PRIMARY KEY, started_utc_ticks INTEGER NOT NULL,"
    " ended_utc_ticks INTEGER NOT NULL, duration_ms INTEGER NOT NULL, command_line TEXT NOT NULL,"
    " result TEXT NOT NULL, exit_code INTEGER NOT NULL, error_message TEXT NULL, prev_hash TEXT NOT NULL,"
    " entry_hash TEXT NOT NULL);"
    "CREATE INDEX ix_activity_entries_started_id ON activity_entries(started_utc_ticks DESC, id DESC);"
    "CREATE TABLE activity_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

class ActivityWindowTest : public ::testing::Test {
 protected:
  std::string Db() const { return paths_.GetActivityDbPath(workspace_.Str()); }
  std::string Settings() const { return paths_.GetActivitySettingsPath(workspace_.Str()); }
  void Sql(const std::string& sql) const {
    const auto result = test::RunProcess({"/usr/bin/sqlite3", Db(), sql});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  // A log of `count` entries, entry i started at second i, the newest with the highest number.
  void MakeLog(int count) {
    std::filesystem::remove_all(std::filesystem::path(Db()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(Db()).parent_path());
    WriteFile(Settings(), "{\"enabled\": true, \"retentionDays\": 7}");
    Sql(kSchema);
    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
        ") INSERT INTO activity_entries SELECT printf('0000%04d-aaaa-bbbb-cccc-dddddddddddd', i),"
        " 638700000000000000 + i * 10000000, 638700000000000000 + i * 10000000 + 15000000, 1500,"
        " 'kovra save -m ' || i, CASE i % 3 WHEN 0 THEN 'Cancelled' WHEN 1 THEN 'success' ELSE 'failed' END,"
        " i % 3, CASE WHEN i % 3 = 2 THEN 'boom ' || i END, printf('%064d', i - 1), printf('%064d', i) FROM n;");
  }
  ActivityWindow& Open() {
    tester_.reset();
    window_ = std::make_unique<ActivityWindow>();
    window_->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), QString::fromStdString(workspace_.Str()));
    tester_ = std::make_unique<QAbstractItemModelTester>(List().model());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  QString Text(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
  QPushButton& Button(const char* name) { return *window_->findChild<QPushButton*>(name); }
  QListWidget& List() { return *window_->findChild<QListWidget*>("ActivityList"); }
  AutosaveSwitch& Toggle() { return *window_->findChild<AutosaveSwitch*>("RecordToggle"); }
  // The warnings shown so far, once the posted ones have had their turn.
  QStringList Warnings() {
    QCoreApplication::processEvents();
    QStringList warnings;
    for (const auto& seen : driver_.Messages) {
      if (seen.Title == "Activity warning") warnings.append(seen.Message);
    }
    return warnings;
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  KovraGuiPathService paths_;
  std::unique_ptr<ActivityWindow> window_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(ActivityWindowTest, PagesThroughTheLogNewestFirst) {
  MakeLog(250);
  Open();
  EXPECT_EQ(Text("EntriesText"), QLocale().toString(250));
  EXPECT_EQ(Text("StateText"), "Ready");
  EXPECT_EQ(Text("RecordStateText"), "On");
  EXPECT_EQ(Text("HeadHashText").size(), 16);
  const std::pair<QString, bool> pages[] = {{"1-100 of 250", true}, {"101-200 of 250", true}, {"201-250 of 250", false}};
  for (const auto& [text, next] : pages) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(Text("PageText"), text);
    EXPECT_EQ(Button("NextButton").isEnabled(), next);
    EXPECT_EQ(Button("PrevButton").isEnabled(), text != "1-100 of 250");
    // A page move selects its first row.
    EXPECT_EQ(List().currentRow(), 0);
    EXPECT_EQ(Text("SelectedIdText").toStdString(), window_->Entries().front().Id);
    if (next) Button("NextButton").click();
  }
  ASSERT_EQ(window_->Entries().size(), 50u);
  EXPECT_EQ(window_->Entries().front().Id, "00000050-aaaa-bbbb-cccc-dddddddddddd");
  EXPECT_EQ(List().itemWidget(List().item(0))->findChild<QLabel*>("RowIndex")->text(), "@200");

  // The details of the selected entry; a refresh keeps it selected.
  List().setCurrentRow(2);
  const std::pair<const char*, QString> details[] = {
      {"SelectedIdText", "00000048-aaaa-bbbb-cccc-dddddddddddd"},
      {"SelectedDurationText", "1.5 s"},
      {"SelectedCommandText", "kovra save -m 48"},
      {"SelectedResultText", "canceled"},
      {"SelectedExitCodeText", "0"},
      {"SelectedErrorText", "-"},
      {"SelectedEntryHashText", QString(60, '0') + "0048"},
  };
  Button("RefreshButton").click();
  EXPECT_EQ(List().currentRow(), 2);
  for (const auto& [name, text] : details) EXPECT_EQ(Text(name), text) << name;

  // Every entry removed elsewhere: a refresh on the last page falls back to the first.
  Sql("DELETE FROM activity_entries;");
  Button("RefreshButton").click();
  EXPECT_EQ(window_->PageOffset(), 0);
  EXPECT_EQ(Text("PageText"), "0 entries");
  EXPECT_FALSE(Button("PrevButton").isEnabled());
  EXPECT_FALSE(Button("NextButton").isEnabled());
  EXPECT_EQ(Text("SelectedIdText"), "-");
  EXPECT_TRUE(Warnings().isEmpty());
}

TEST_F(ActivityWindowTest, ShowsEachReadStateWithItsOneWarning) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString state;
    bool toggleEnabled;
    QString warning;
  };
  test::TempDir plain;
  const Case cases[] = {
      {"fresh workspace", [] {}, "No data", true,
       "No activity data yet. settings.json is not present; built-in defaults are used. Changing Record "
       "activity will create settings.json."},
      {"settings but no database",
       [&] {
         std::filesystem::create_directories(std::filesystem::path(Settings()).parent_path());
         WriteFile(Settings(), "{\"enabled\": false}");
       },
       "No DB", true, "Activity DB not found. Existing settings may still be edited, but there are no entries to display."},
      {"broken settings", [&] { MakeLog(3); WriteFile(Settings(), "{\"enabled\": "); }, "Settings broken", false,
       "settings.json could not be parsed. Open settings.json and fix it. Record activity cannot be changed here "
       "until it is valid."},
      {"unsupported schema", [&] { MakeLog(3); Sql("PRAGMA user_version = 2;"); }, "Unsupported", true,
       "Unsupported activity DB schema. Update the GUI or CLI. Unsupported activity DB schema version: 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(workspace_.Path() / ".kovra/activity");
    c.arrange();
    driver_.Messages.clear();
    Open();
    EXPECT_EQ(Text("StateText"), c.state);
    EXPECT_EQ(Toggle().isEnabled(), c.toggleEnabled);
    ASSERT_TRUE(test::Eventually([&] { return (Warnings().size()) == (1); }));
    EXPECT_TRUE(Warnings().front().startsWith(c.warning)) << Warnings().front().toStdString();
    // The same cause warns once however often the window is refreshed.
    Button("RefreshButton").click();
    Button("RefreshButton").click();
    EXPECT_EQ(Warnings().size(), 1);
  }
  // Once healthy, no warning; a recurrence warns again.
  std::filesystem::remove_all(workspace_.Path() / ".kovra/activity");
  MakeLog(3);
  Button("RefreshButton").click();
  EXPECT_TRUE(window_->LastWarning().isEmpty());
  WriteFile(Settings(), "[1]");
  Button("RefreshButton").click();
  ASSERT_TRUE(test::Eventually([&] { return (Warnings().size()) == (2); }));
  EXPECT_EQ(Text("PageText"), "1-3 of 3") << "a broken settings file still lists the entries";

  // Not a workspace: no rows, the switch off and disabled.
  tester_.reset();
  window_ = std::make_unique<ActivityWindow>();
  window_->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), QString::fromStdString(plain.Str()));
  driver_.Messages.clear();
  window_->show();
  EXPECT_EQ(Text("StateText"), "No workspace");
  EXPECT_EQ(Text("PageText"), "0 entries");
  EXPECT_FALSE(Toggle().isEnabled());
  ASSERT_TRUE(test::Eventually([&] { return (Warnings().size()) == (1); }));
  EXPECT_TRUE(Warnings().front().startsWith("This folder is not a Kovra workspace. No '.kovra' folder was found."));

  // Without stores: the not-configured state.
  window_ = std::make_unique<ActivityWindow>();
  driver_.Messages.clear();
  window_->show();
  EXPECT_EQ(Text("StateText"), "Not configured");
  ASSERT_TRUE(test::Eventually([&] { return (Warnings()) == (QStringList{"Activity services are not configured."}); }));
  EXPECT_FALSE(Button("VerifyButton").isEnabled());
}

TEST_F(ActivityWindowTest, TheSwitchChangesOnlyEnabledInSettings) {
  MakeLog(2);
  WriteFile(Settings(), "{\"retentionDays\": 7, \"enabled\": false, \"x\": [1]}");
  Open();
  EXPECT_FALSE(Toggle().isChecked());
  QTest::mouseClick(&Toggle(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(Settings()), "{\n  \"retentionDays\": 7,\n  \"enabled\": true,\n  \"x\": [\n    1\n  ]\n}\n");
  EXPECT_EQ(Text("RecordStateText"), "On");

  // Turning off asks; No leaves the file and puts the switch back.
  const std::string on = ReadFile(Settings());
  driver_.Answer(R::No);
  QTest::mouseClick(&Toggle(), Qt::LeftButton);
  EXPECT_EQ(driver_.Titles().back(), "Turn off activity recording?");
  EXPECT_EQ(ReadFile(Settings()), on);
  EXPECT_TRUE(Toggle().isChecked());
  driver_.Answer(R::Yes);
  QTest::mouseClick(&Toggle(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(Settings()), "{\n  \"retentionDays\": 7,\n  \"enabled\": false,\n  \"x\": [\n    1\n  ]\n}\n");
  EXPECT_FALSE(Toggle().isChecked());

  // Without settings.json, turning on writes the full template.
  std::filesystem::remove(Settings());
  Button("RefreshButton").click();
  QTest::mouseClick(&Toggle(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(Settings()), GuiActivitySettings::CreateTemplateJson(true));
}

TEST_F(ActivityWindowTest, ValuesStandUnderTheirCaptionsAndLongTextsStayReadable) {
  MakeLog(30);
  WriteFile(Settings(), "{\"enabled\": ");
  Open();
  ASSERT_EQ(Text("StateText"), "Settings broken");
  List().setCurrentRow(0);
  for (const QSize size : {window_->minimumSize(), QSize(1100, 690), QSize(1500, 800)}) {
    SCOPED_TRACE(size.width());
    window_->resize(size);
    QCoreApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // Header and rows share the seven columns: each value starts where its caption starts.
    const QLayout* header = window_->findChild<QFrame*>("ActivityColumnHeader")->layout();
    const QLayout* row = List().itemWidget(List().item(0))->layout();
    ASSERT_EQ(header->count(), 7);
    ASSERT_EQ(row->count(), 7);
    for (int column = 0; column < 7; ++column) {
      const QWidget* caption = header->itemAt(column)->widget();
      const QWidget* value = row->itemAt(column)->widget();
      EXPECT_EQ(caption->mapTo(window_.get(), QPoint(0, 0)).x(), value->mapTo(window_.get(), QPoint(0, 0)).x())
          << column;
      EXPECT_EQ(caption->width(), value->width()) << column;
    }
    // The short id column lies inside the list.
    const QWidget* shortId = row->itemAt(6)->widget();
    EXPECT_GT(shortId->width(), 0);
    EXPECT_LE(shortId->mapTo(List().viewport(), QPoint(shortId->width(), 0)).x(), List().viewport()->width());
    // The state shows whole.
    const auto& state = *window_->findChild<QLabel*>("StateText");
    EXPECT_GE(state.width(), state.fontMetrics().horizontalAdvance(state.text()));
    // Hashes wrap inside the details column; nothing runs past its edge.
    for (const char* name : {"SelectedPrevHashText", "SelectedEntryHashText", "SelectedCommandText"}) {
      const auto& label = *window_->findChild<WrapAnywhereLabel*>(name);
      const QStringList lines = label.LinesAt(label.contentsRect().width());
      EXPECT_EQ(lines.join(QString()).remove(u' '), QString(label.text()).remove(u' ')) << name;
      for (const QString& line : lines) {
        EXPECT_LE(label.fontMetrics().horizontalAdvance(line), label.contentsRect().width()) << name;
      }
      EXPECT_GE(label.height(), static_cast<int>(lines.size()) * label.fontMetrics().lineSpacing()) << name;
    }
  }
  // At the smallest size the full id is cut, with an ellipsis.
  window_->resize(window_->minimumSize());
  QCoreApplication::processEvents();
  const auto& id = *window_->findChild<ElidedLabel*>("SelectedIdText");
  EXPECT_EQ(id.text().toStdString(), window_->Entries().front().Id);
  EXPECT_TRUE(id.ShownText().endsWith(QChar(0x2026))) << id.ShownText().toStdString();
}

TEST_F(ActivityWindowTest, AtItsDefaultSizeEveryColumnShowsAndRowsStandApart) {
  MakeLog(30);
  Sql("UPDATE activity_entries SET command_line = 'kovra diff main 20250305T090703123Z_0195 20250306T101112131Z_0196"
      " --no-list --limit 200 --prefix src/very/deep/folder/' WHERE started_utc_ticks = (SELECT MAX(started_utc_ticks)"
      " FROM activity_entries);");
  Open();
  QCoreApplication::processEvents();
  ASSERT_EQ(window_->size(), QSize(990, 690));
  List().setCurrentRow(1);
  QCoreApplication::processEvents();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    // Rows are 48 apart (34 and 7 above and below), each drawn within its own place: the selected
    // band covers its row and nothing of the next.
    const QRect place = List().visualItemRect(List().item(row));
    EXPECT_EQ(place.top(), row * 48);
    EXPECT_EQ(place.height(), 48);
    const QWidget* widget = List().itemWidget(List().item(row));
    EXPECT_EQ(widget->geometry(), place);
    // The command shows, cut with an ellipsis when long; every other value shows whole.
    const auto* command = widget->findChild<ElidedLabel*>("RowCommand");
    ASSERT_NE(command, nullptr);
    const QString shown = command->ShownText();
    if (shown != command->text()) {
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(command->text().startsWith(shown.chopped(1)));
    }
    EXPECT_GE(shown.size(), 9) << shown.toStdString();
    for (const ElidedLabel* cell : widget->findChildren<ElidedLabel*>()) {
      if (cell != command) {
        EXPECT_EQ(cell->ShownText(), cell->text());
      }
    }
  }
  EXPECT_TRUE(List().itemWidget(List().item(0))->findChild<ElidedLabel*>("RowCommand")->ShownText().endsWith(QChar(0x2026)));
}

TEST(ActivityColumnWidthsTest, TheCommandKeepsRoomBeforeTheOtherColumnsCutTheirTexts) {
  using W = std::array<int, ActivityColumnWidths::kCount>;
  const W needed{34, 128, 55, 24, 53, 0, 91};  // the texts' widths; 385 in all
  struct Case {
    int available;
    W widths;
  };
  const Case cases[] = {
      // Room for every column's own width: the command takes the rest.
      {900, {70, 150, 82, 64, 88, 330, 116}},
      {730, {70, 150, 82, 64, 88, 160, 116}},
      // Narrower: the others give up spare width, in proportion, until the command has 160.
      {630, {50, 138, 67, 42, 70, 160, 103}},
      // Every spare pixel given: the command takes what the texts leave.
      {478, {34, 128, 55, 24, 53, 93, 91}},
      {385, {34, 128, 55, 24, 53, 0, 91}},
      // Even the texts do not fit: all narrow alike.
      {193, {17, 64, 27, 12, 27, 0, 46}},
      {0, {0, 0, 0, 0, 0, 0, 0}},
      {-20, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    const W widths = ActivityColumnWidths::Fit(c.available, needed);
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), std::max(0, c.available));
  }
}

TEST_F(ActivityWindowTest, RunsVerifyPruneAndClearOneAtATime) {
  MakeLog(5);
  Open();
  const QWidget& verify = Button("VerifyButton");
  const QPoint verifyAt = verify.mapTo(window_.get(), QPoint(0, 0));
  {
    // A second click while verify runs starts nothing; the run then ends through its Cancel.
    test::FakeKovra blocking;
    blocking.WaitForStdin();
    driver_.OnProgress = [this](ProgressWindow& progress) {
      Button("VerifyButton").click();
      progress.CancelButton()->click();
    };
    Button("VerifyButton").click();
    ASSERT_TRUE(test::Eventually([&] { return Button("VerifyButton").isEnabled(); }));
    driver_.OnProgress = nullptr;
    ASSERT_EQ(blocking.Runs(), 1);
    EXPECT_EQ(blocking.Argv(1), (QStringList{"activity", "verify"}));
    EXPECT_EQ(blocking.Cwd(1).toStdString(), workspace_.Str());
  }
  driver_.Messages.clear();
  driver_.Answer(R::No);
  Button("PruneButton").click();
  driver_.Answer(R::Yes);
  Button("PruneButton").click();
  ASSERT_TRUE(test::Eventually([&] { return Button("PruneButton").isEnabled(); }));
  driver_.Answer(R::No);
  Button("ClearButton").click();
  driver_.Answer(R::Yes);
  Button("ClearButton").click();
  ASSERT_TRUE(test::Eventually([&] { return Button("ClearButton").isEnabled(); }));
  ASSERT_EQ(kovra_.Runs(), 2);
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"activity", "prune"}));
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"activity", "clear", "--force"}));
  EXPECT_EQ(driver_.Titles(), (QStringList{"Prune activity history?", "Prune activity history?", "Activity pruned",
                                           "Clear activity history?", "Clear activity history?", "Activity cleared"}));
  EXPECT_EQ(driver_.Messages[0].Details.toStdString(), "Working folder:\n" + workspace_.Str() +
                                                          "\n\nThe retained prefix/hash-chain state remains in activity metadata.");
  EXPECT_TRUE(Button("VerifyButton").isEnabled());
  // The side pane stays where it was.
  EXPECT_EQ(verify.mapTo(window_.get(), QPoint(0, 0)), verifyAt);
  EXPECT_EQ(window_->findChild<QScrollArea*>("ActivitySideNavScroll")->horizontalScrollBar()->value(), 0);
}

TEST(ActivityWindowTextTest, FormatsDurationsSizesResultsAndThePrunedPrefix) {
  const std::pair<std::int64_t, QString> durations[] = {
      {0, "0 ms"}, {999, "999 ms"}, {1000, "1 s"}, {1500, "1.5 s"}, {59999, "59.999 s"}, {60000, "01:00.000"},
      {61234, "01:01.234"}, {3600000, "01:00:00.000"}, {3723004, "01:02:03.004"}, {360000000, "100:00:00.000"},
      {-1, "-"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(ActivityWindowText::FormatDuration(ms), text) << ms;
  const std::pair<std::int64_t, QString> sizes[] = {
      {0, "0 B"}, {-3, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KiB"}, {1048576, "1 MiB"}, {3LL << 40, "3072 GiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ActivityWindowText::FormatBytes(bytes), text) << bytes;
  const std::tuple<QString, QString, std::string_view> results[] = {
      {" Success ", "success", ""}, {"success", "success", "KovraStatusSuccessBrush"},
      {"FATAL", "fatal", "KovraStatusFailureBrush"}, {"Cancelled", "canceled", "KovraWarningTextBrush"},
      {"pending", "pending", ""}, {" ", "-", ""}};
  for (const auto& [word, text, brush] : results) {
    EXPECT_EQ(ActivityWindowText::FormatResult(word), text) << word.toStdString();
    EXPECT_EQ(ActivityWindowText::ResultBrushKey(word), brush) << word.toStdString();
  }
  EXPECT_EQ(ActivityWindowText::FormatLocalTime(0), "-");
  EXPECT_EQ(ActivityWindowText::FormatLocalTime(std::numeric_limits<std::int64_t>::max()), "-");
  GuiActivityStatus status;
  EXPECT_EQ(ActivityWindowText::FormatPrunedPrefix(status), "No");
  status.RetainedFromId = "0123456789abcdef-more";
  EXPECT_EQ(ActivityWindowText::FormatPrunedPrefix(status), "Yes, from 0123456789ab");
  status.PrunedUntilUtcTicks = 638700000000000000;
  EXPECT_EQ(ActivityWindowText::FormatPrunedPrefix(status),
            "Yes, until " + ActivityWindowText::FormatLocalTime(638700000000000000) + " / 0123456789ab");
  EXPECT_EQ(ActivityWindowText::Compact("  abc  ", 2), "ab");
}

}  // namespace
}  // namespace kovra::gui
