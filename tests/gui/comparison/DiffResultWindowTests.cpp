/*
 * Tests the window that shows a diff report: badges with totals, a panel of paths for each
 * section, a filter, the command text and row menus. JSON goes through DiffResultParser into a
 * request, the window is built from it, and the tests read the widgets by object name. The first
 * test takes its JSON from a real save and diff, the others write it by hand or do without. The
 * filter changes the panels, their header counts and the empty notice, while the badges keep the
 * report's totals. Choices in a row menu come out as the CompareRequested signal.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/comparison/DiffResultParser.h"
#include "gui/comparison/DiffResultWindow.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/theme/StyleClasses.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// Searches the whole widget tree, and both type and object name must fit: a widget of that name
// but of another class is not found. A miss is recorded as a test failure with the name.
template <class T = QLabel>
T* Find(const QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

QString Text(const QWidget& window, const char* name) { return Find(window, name)->text(); }

// The paths shown in one items panel, "(none)" for its placeholder.
QStringList Rows(const QWidget& window, const char* panel) {
  QStringList rows;
  // Only direct children count. A path row holds a QLabel of its own, which a deeper search would
  // list as a second entry.
  for (QWidget* child : Find<QWidget>(window, panel)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* row = qobject_cast<DiffResultPathRow*>(child)) rows << row->Path();
    if (auto* label = qobject_cast<QLabel*>(child)) rows << label->text();
  }
  return rows;
}

// The command text is fixed and comes back in the command panel test; root is what a workspace
// side, ".", shows in brackets. JSON that the parser refuses is recorded as a failure and gives an
// empty request.
DiffResultWindowRequest RequestFrom(const QString& json, const QString& root = "/w") {
  QString error;
  const auto request = DiffResultParser::TryBuildWindowRequest(root, "kovra diff main @1 @0 --json", json, error);
  EXPECT_TRUE(request.has_value()) << error.toStdString();
  return request.value_or(DiffResultWindowRequest{});
}

// Key presses go to the box itself, so the window's own handling of text changes runs. Without
// clear the new text would be joined to the last filter.
void Type(QWidget& window, const QString& text) {
  QLineEdit* box = Find<QLineEdit>(window, "FilterBox");
  box->clear();
  QTest::keyClicks(box, text);
}

TEST(DiffResultWindowTest, ShowsTheRealReportAndFiltersIt) {
  test::KovraWorkspace workspace;
  for (int i = 0; i < 40; ++i) workspace.Write("lib/src/file" + std::to_string(i) + ".c", "1");
  workspace.Write("src/util/a.c", "1");
  workspace.Write("src/util/b.c", "1");
  workspace.Write("old/gone.txt", "g");
  workspace.Write("old/kept.txt", "k");
  // This save becomes @0, the left side; all later changes stay in the workspace, the right side.
  // Hence a removed file is left only and a new one right only.
  workspace.Run({"save", "-m", "one"});
  for (int i = 0; i < 40; ++i) workspace.Write("lib/src/file" + std::to_string(i) + ".c", "2");
  workspace.Write("src/util/a.c", "2");
  workspace.Write("SRC_UTIL.md", "new");
  std::filesystem::remove(workspace.Path() / "old/gone.txt");
  const std::string json = workspace.Run({"diff", "@0", ".", "--json"}).out;
  QString error;
  // Parsed here as well, so that expected totals and row order come from the report and not from
  // the window.
  const auto model = DiffResultParser::TryParse(QString::fromStdString(json), error);
  ASSERT_TRUE(model.has_value()) << error.toStdString();

  DiffResultWindow window(RequestFrom(QString::fromStdString(json), QString::fromStdString(workspace.Str())));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Diff Results");
  // Counts are shown with the digit grouping of the default locale, so expectations must be
  // formatted the same way.
  const auto count = [](std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); };
  EXPECT_EQ(Text(window, "LeftOnlyBadgeText"), "LeftOnly: " + count(model->Summary.LeftOnly));
  EXPECT_EQ(Text(window, "RightOnlyBadgeText"), "RightOnly: " + count(model->Summary.RightOnly));
  EXPECT_EQ(Text(window, "ChangedBadgeText"), "Changed: " + count(model->Summary.Changed));
  EXPECT_EQ(Text(window, "UnchangedBadgeText"), "Unchanged: " + count(model->Summary.Unchanged));
  // The 40 files under lib/src and src/util/a.c; src/util/b.c and old/kept.txt stay as saved.
  EXPECT_EQ(model->Summary.Changed, 41);
  EXPECT_EQ(Text(window, "LeftInfoText"), "Left : Snapshot (main / @0)");
  EXPECT_EQ(Text(window, "RightInfoText"), "Right: Workspace (" + QString::fromStdString(workspace.Str()) + ")");
  EXPECT_FALSE(Find(window, "PrefixInfoText")->isVisible());
  EXPECT_FALSE(Find(window, "TruncatedInfoText")->isVisible());
  EXPECT_EQ(Rows(window, "ModifiedItemsPanel"), model->Changed);
  EXPECT_EQ(Rows(window, "AddedItemsPanel"), QStringList{"SRC_UTIL.md"});
  EXPECT_EQ(Rows(window, "RemovedItemsPanel"), QStringList{"old/gone.txt"});
  EXPECT_EQ(Text(window, "ModifiedHeaderCountText"), "41");
  EXPECT_FALSE(Find<QWidget>(window, "EmptyStateBorder")->isVisible());

  struct Case {
    QString filter;
    bool clickMatchCase;
    QStringList changed, added, removed;
    QString changedCount, addedCount, removedCount;
    bool emptyState;
  };
  const Case cases[] = {
      {"src util", false, {"src/util/a.c"}, {"(none)"}, {"(none)"}, "1 / 41", "0 / 1", "0 / 1", false},
      {"SRC", false, {"(none)"}, {"SRC_UTIL.md"}, {"(none)"}, "0 / 41", "1 / 1", "0 / 1", false},
      {"SRC util", true, {"src/util/a.c"}, {"SRC_UTIL.md"}, {"(none)"}, "1 / 41", "1 / 1", "0 / 1", false},
      {"src\\util", true, {"src/util/a.c"}, {"(none)"}, {"(none)"}, "1 / 41", "0 / 1", "0 / 1", false},
      {"file3", true, {"lib/src/file3.c", "lib/src/file30.c", "lib/src/file31.c", "lib/src/file32.c", "lib/src/file33.c",
                       "lib/src/file34.c", "lib/src/file35.c", "lib/src/file36.c", "lib/src/file37.c", "lib/src/file38.c",
                       "lib/src/file39.c"},
       {"(none)"}, {"(none)"}, "11 / 41", "0 / 1", "0 / 1", false},
      {"nothing-matches", true, {"(none)"}, {"(none)"}, {"(none)"}, "0 / 41", "0 / 1", "0 / 1", true},
      {"   ", true, model->Changed, {"SRC_UTIL.md"}, {"old/gone.txt"}, "41", "1", "1", false},
  };
  for (const Case& c : cases) {
    // Case matters at first. The button is pressed once, by the first case that wants it off, and
    // not pressed back, so cases that need it on must stand at the top of the table.
    if (c.clickMatchCase && window.MatchCase()) QTest::mouseClick(Find<QPushButton>(window, "MatchCaseButton"), Qt::LeftButton);
    Type(window, c.filter);
    EXPECT_EQ(window.MatchCase(), !c.clickMatchCase) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, "ModifiedItemsPanel"), c.changed) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, "AddedItemsPanel"), c.added) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, "RemovedItemsPanel"), c.removed) << c.filter.toStdString();
    EXPECT_EQ(Text(window, "ModifiedHeaderCountText"), c.changedCount) << c.filter.toStdString();
    EXPECT_EQ(Text(window, "AddedHeaderCountText"), c.addedCount);
    EXPECT_EQ(Text(window, "RemovedHeaderCountText"), c.removedCount);
    // The notice appears when no section has a match left; one row in one panel is enough to hide
    // it.
    EXPECT_EQ(Find<QWidget>(window, "EmptyStateBorder")->isVisible(), c.emptyState) << c.filter.toStdString();
    if (c.emptyState) {
      EXPECT_EQ(Text(window, "EmptyStateText"), "No displayed paths match the current filter.");
    }
  }
  // Badges keep the report's totals whatever the filter shows.
  EXPECT_EQ(Text(window, "ChangedBadgeText"), "Changed: 41");
}

TEST(DiffResultWindowTest, ShowsCountsNoticesAndSidesOfEveryReportShape) {
  struct Case {
    const char* name;
    QString json;
    QString summary, left, right, prefix, truncated, badges;
    bool emptyState;
  };
  // The notice depends on the listed paths, not on the counts: the first report has totals but
  // empty lists and shows it, the third lists src/a without a summary and does not. Missing totals
  // count as 0, which gives "No changes." The field space serves both sides, or leftSpace and
  // rightSpace name them one by one, and a prefix of blanks counts as none.
  const Case cases[] = {
      {"summary only", R"({"space": "main", "left": "@1", "right": "@0", "prefix": null,
          "summary": {"rightOnly": 2, "leftOnly": 1, "changed": 1234567, "unchanged": 3},
          "rightOnly": [], "leftOnly": [], "changed": [], "truncated": false, "limit": 200})",
       "LeftOnly 1, RightOnly 2, Changed 1,234,567, Unchanged 3.", "Left : Snapshot (main / @1)",
       "Right: Snapshot (main / @0)", "", "", "LeftOnly: 1|RightOnly: 2|Changed: 1,234,567|Unchanged: 3", true},
      {"no changes", R"({"space": "main", "left": "@0", "right": ".", "summary": {"unchanged": 12}})", "No changes.",
       "Left : Snapshot (main / @0)", "Right: Workspace (/w)", "", "", "LeftOnly: 0|RightOnly: 0|Changed: 0|Unchanged: 12",
       true},
      {"truncated", R"({"leftSpace": "a", "rightSpace": "b", "left": "S1", "right": "S2", "prefix": "src",
          "changed": ["src/a"], "truncated": true, "limit": 1500})",
       "No changes.", "Left : Snapshot (a / S1)", "Right: Snapshot (b / S2)", "Prefix: src", "List truncated at 1,500",
       "LeftOnly: 0|RightOnly: 0|Changed: 0|Unchanged: 0", false},
      {"blank prefix", R"({"space": "m", "left": "L", "right": "R", "prefix": "  ", "truncated": true, "limit": 200})",
       "No changes.", "Left : Snapshot (m / L)", "Right: Snapshot (m / R)", "", "List truncated at 200",
       "LeftOnly: 0|RightOnly: 0|Changed: 0|Unchanged: 0", true},
  };
  for (const Case& c : cases) {
    DiffResultWindow window(RequestFrom(c.json));
    window.show();
    EXPECT_EQ(Find(window, "SummaryText")->text(), c.summary) << c.name;
    // The summary line is filled in but stays hidden, even with the window shown.
    EXPECT_FALSE(Find(window, "SummaryText")->isVisible());
    EXPECT_EQ(Text(window, "LeftInfoText"), c.left) << c.name;
    EXPECT_EQ(Text(window, "RightInfoText"), c.right) << c.name;
    EXPECT_EQ(Text(window, "PrefixInfoText"), c.prefix) << c.name;
    EXPECT_EQ(Find(window, "PrefixInfoText")->isVisible(), !c.prefix.isEmpty()) << c.name;
    EXPECT_EQ(Text(window, "TruncatedInfoText"), c.truncated) << c.name;
    EXPECT_EQ(Find(window, "TruncatedInfoText")->isVisible(), !c.truncated.isEmpty()) << c.name;
    EXPECT_EQ(QStringList({Text(window, "LeftOnlyBadgeText"), Text(window, "RightOnlyBadgeText"),
                           Text(window, "ChangedBadgeText"), Text(window, "UnchangedBadgeText")})
                  .join('|'),
              c.badges)
        << c.name;
    EXPECT_EQ(Find<QWidget>(window, "EmptyStateBorder")->isVisible(), c.emptyState) << c.name;
    if (c.emptyState) {
      EXPECT_EQ(Text(window, "EmptyStateText"),
                "No listed paths. This can happen when summary-only (--no-list) was used or the diff has no path entries.");
      EXPECT_EQ(Rows(window, "ModifiedItemsPanel"), QStringList{"(none)"});
      EXPECT_EQ(Text(window, "ModifiedHeaderCountText"), "0");
    }
  }

  // A snapshot side without a space shows "?" (the request is built by hand: the parser refuses it).
  DiffResultWindowRequest request = RequestFrom(R"({"space": "m", "left": "L", "right": "R"})");
  // Blanks in the space and a missing selector both end up as a question mark.
  request.Right.Space = "  ";
  request.Left.SnapshotSelector.reset();
  DiffResultWindow window(request);
  EXPECT_EQ(Text(window, "RightInfoText"), "Right: Snapshot (? / R)");
  EXPECT_EQ(Text(window, "LeftInfoText"), "Left : Snapshot (m / ?)");
}

TEST(DiffResultWindowTest, KeysCommandPanelAndRowMenus) {
  // 5 + 60 * 8 + 8 = 493 characters, too long for the row's width, and free of quotes and
  // backslashes, so it can go into the JSON unescaped.
  const QString longPath = "deep/" + QString("segment/").repeated(60) + "file.txt";
  // In the raw string the two backslashes after dir are a JSON escape, so the path ends in a
  // single one.
  DiffResultWindow window(RequestFrom(R"({"space": "m", "left": "L", "right": "R",
      "changed": ["a.txt", "dir/", "dir\\"], "leftOnly": [")" + longPath + R"("]})"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLineEdit* filter = Find<QLineEdit>(window, "FilterBox");

  // Command panel.
  QPushButton* toggle = Find<QPushButton>(window, "CommandToggleButton");
  EXPECT_FALSE(Find<QWidget>(window, "CommandPanel")->isVisible());
  EXPECT_EQ(Text(window, "CommandToggleText"), "Show command");
  EXPECT_EQ(Find(window, "CommandChevron")->property("iconKey").toString(), "IconChevronDown");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(Find<QWidget>(window, "CommandPanel")->isVisible());
  EXPECT_EQ(Text(window, "CommandToggleText"), "Hide command");
  EXPECT_EQ(Find(window, "CommandChevron")->property("iconKey").toString(), "IconChevronUp");
  EXPECT_EQ(Find<QPlainTextEdit>(window, "CommandTextBox")->toPlainText(), "kovra diff main @1 @0 --json");
  EXPECT_TRUE(Find<QPlainTextEdit>(window, "CommandTextBox")->isReadOnly());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(Find<QWidget>(window, "CommandPanel")->isVisible());
  EXPECT_EQ(Text(window, "CommandToggleText"), "Show command");

  // Ctrl+F (with Shift too) focuses the filter and selects it; Escape clears it, and with an
  // empty filter does nothing, not even close the window.
  filter->setText("abc");
  // Focus goes elsewhere first; otherwise the check after the key press would hold without the
  // shortcut.
  toggle->setFocus();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(filter->hasFocus());
  EXPECT_EQ(filter->selectedText(), "abc");
  toggle->setFocus();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(filter->hasFocus());
  QTest::keyClick(filter, Qt::Key_Escape);
  EXPECT_EQ(filter->text(), "");
  EXPECT_EQ(Rows(window, "ModifiedItemsPanel"), (QStringList{"a.txt", "dir/", "dir\\"}));
  // Once to the filter and once to the window itself, since a key press on either could close it.
  QTest::keyClick(filter, Qt::Key_Escape);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());

  // A long path is cut with an ellipsis; its tool tip holds it whole.
  DiffResultPathRow* longRow = window.findChild<QWidget*>("RemovedItemsPanel")->findChild<DiffResultPathRow*>();
  ASSERT_NE(longRow, nullptr);
  EXPECT_TRUE(longRow->ShownText().endsWith(QChar(0x2026))) << longRow->ShownText().toStdString();
  EXPECT_LT(longRow->ShownText().size(), longPath.size());
  EXPECT_TRUE(longRow->toolTip().contains("file.txt"));

  // The row under the pointer lights up, path text included; "Aa" shows whether case matters.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // sendEvent delivers before it returns, so the style classes can be checked at once, without
  // moving a pointer.
  QCoreApplication::sendEvent(longRow, &enter);
  EXPECT_TRUE(StyleClasses::Has(*longRow, "DiffResultPathRowHover"));
  EXPECT_TRUE(StyleClasses::Has(*longRow->findChild<QLabel*>(), "DiffResultPathRowHover"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(longRow, &leave);
  EXPECT_FALSE(StyleClasses::Has(*longRow, "DiffResultPathRowHover"));
  EXPECT_FALSE(StyleClasses::Has(*longRow->findChild<QLabel*>(), "DiffResultPathRowHover"));
  QWidget* matchCaseBorder = Find<QWidget>(window, "MatchCaseBorder");
  EXPECT_TRUE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOn"));
  QTest::mouseClick(Find<QPushButton>(window, "MatchCaseButton"), Qt::LeftButton);
  EXPECT_TRUE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOff"));
  EXPECT_FALSE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOn"));
  EXPECT_TRUE(StyleClasses::Has(*Find(window, "MatchCaseText"), "DiffResultMatchCaseOff"));

  // Row menus: "Compare Text..." only for a file path; each choice names the row's section.
  QSignalSpy requested(&window, &DiffResultWindow::CompareRequested);
  struct Case {
    const char* panel;
    int index;
    bool textEnabled;
    DiffResultSection section;
  };
  // A slash at the end marks a folder, so dir/ gets no text compare. A backslash is an ordinary
  // character of a file name here, so the path ending in one counts as a file.
  const Case cases[] = {
      {"ModifiedItemsPanel", 0, true, DiffResultSection::Changed},
      {"ModifiedItemsPanel", 1, false, DiffResultSection::Changed},
      {"ModifiedItemsPanel", 2, true, DiffResultSection::Changed},
      {"RemovedItemsPanel", 0, true, DiffResultSection::LeftOnly},
  };
  for (const Case& c : cases) {
    auto rows = window.findChild<QWidget*>(c.panel)->findChildren<DiffResultPathRow*>();
    DiffResultPathRow* row = rows.at(c.index);
    QMenu* menu = row->BuildContextMenu(&window);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Compare Text...");
    EXPECT_EQ(actions[1]->text(), "Compare Export...");
    EXPECT_EQ(actions[0]->isEnabled(), c.textEnabled) << row->Path().toStdString();
    EXPECT_TRUE(actions[1]->isEnabled());
    // The spy lives through all cases, so earlier signals have to go before the counts are
    // checked.
    requested.clear();
    // Export is triggered first, so entry 0 is the export request and entry 1, if there is one,
    // the text request.
    actions[1]->trigger();
    if (c.textEnabled) actions[0]->trigger();
    ASSERT_EQ(requested.size(), c.textEnabled ? 2 : 1);
    EXPECT_EQ(requested[0][0].value<DiffResultSection>(), c.section);
    EXPECT_EQ(requested[0][1].toString(), row->Path());
    EXPECT_FALSE(requested[0][2].toBool());
    if (c.textEnabled) {
      EXPECT_TRUE(requested[1][2].toBool());
    }
    delete menu;
  }
}

TEST(DiffResultWindowTest, WithoutARequestShowsItsDefaultsAndIgnoresTheFilter) {
  DiffResultWindow window;
  EXPECT_EQ(Text(window, "LeftOnlyBadgeText"), "LeftOnly: 0");
  EXPECT_EQ(Text(window, "UnchangedBadgeText"), "Unchanged: 0");
  Type(window, "x");
  EXPECT_EQ(Text(window, "ModifiedHeaderCountText"), "0");
  // Not even the "(none)" placeholder is there, though text was typed into the filter.
  EXPECT_TRUE(Rows(window, "ModifiedItemsPanel").isEmpty());
  EXPECT_FALSE(window.Request().has_value());
}

}  // namespace
}  // namespace kovra::gui
