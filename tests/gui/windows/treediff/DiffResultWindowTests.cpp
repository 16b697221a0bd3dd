/*
 * Drives the diff result window from outside: a JSON report goes through the parser into a
 * request, the request into the window, and the tests then read labels by object name and list
 * rows through the filter model. Input arrives as Qt key, mouse and context menu events, and
 * signal spies record what the window and its list ask for. The row helpers see the filtered rows,
 * so the same calls describe the list before and after typing. Checks of position, focus or
 * visibility need the window shown first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/windows/treediff/DiffResultFilterModel.h"
#include "gui/windows/treediff/DiffResultListModel.h"
#include "gui/windows/treediff/DiffResultListView.h"
#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/windows/treediff/DiffResultRowDelegate.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// Searches all descendants for a widget with this object name and type. A miss is recorded and
// null is returned, because the ASSERT macros work just in functions that return void; callers use
// the pointer without a check of their own.
template <class T = QLabel>
T* Find(const QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

QString Text(const QWidget& window, const char* name) { return Find(window, name)->text(); }

using Kind = DiffResultListModel::RowKind;

// The model hands out the enum as an int under a role, so this works on any index of the filter
// model without mapping it to the source.
Kind KindOf(const QModelIndex& index) { return static_cast<Kind>(index.data(DiffResultListModel::KindRole).toInt()); }

DiffResultSection SectionOf(const QModelIndex& index) {
  return static_cast<DiffResultSection>(index.data(DiffResultListModel::SectionRole).toInt());
}

// The shown rows of one section below its header, in order: paths, or "(none)".
QStringList Rows(const DiffResultWindow& window, DiffResultSection section) {
  // An empty result means that the section has no row below its header at all, which differs from
  // a list holding the "(none)" placeholder.
  QStringList rows;
  const DiffResultFilterModel& model = window.Rows();
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (SectionOf(index) == section && KindOf(index) != Kind::Header) rows << index.data().toString();
  }
  return rows;
}

// The shown row at `position` among the rows of `section` below its header.
QModelIndex RowIndex(const DiffResultWindow& window, DiffResultSection section, int position) {
  const DiffResultFilterModel& model = window.Rows();
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    // The countdown comes last in the condition, so short-circuiting lets it run just for matching
    // rows: with position 1 the first match lowers it to 0 and the second match is returned.
    if (SectionOf(index) == section && KindOf(index) != Kind::Header && position-- == 0) return index;
  }
  ADD_FAILURE() << "no row " << position;
  return {};
}

// A section header's title and count text, as drawn.
QString Header(const DiffResultWindow& window, DiffResultSection section) {
  // The two texts are joined by one blank, as in "Changed 1 / 41". Without a header the result is
  // empty, so a comparison with an expected title fails.
  const DiffResultFilterModel& model = window.Rows();
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (SectionOf(index) == section && KindOf(index) == Kind::Header) {
      return index.data(DiffResultListModel::TitleRole).toString() + ' ' +
             index.data(DiffResultListModel::CountTextRole).toString();
    }
  }
  return {};
}

DiffResultWindowRequest RequestFrom(const QString& json, const QString& root = "/w") {
  QString error;
  // The command text is fixed and independent of the JSON given; the command panel test expects
  // exactly this string.
  const auto request = DiffResultParser::TryBuildWindowRequest(root, "kovra diff main @1 @0 --json", json, error);
  EXPECT_TRUE(request.has_value()) << error.toStdString();
  // After a refused report the test goes on with a default request, so the failure above is
  // recorded without reading an empty optional.
  return request.value_or(DiffResultWindowRequest{});
}

// Clears first, because keyClicks adds to what the box holds. Real key events take the text along
// the same way as a user's typing.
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
  workspace.Run({"save", "-m", "one"});
  // Rewriting these 40 files and src/util/a.c gives the 41 changed paths expected below;
  // src/util/b.c and old/kept.txt keep their content.
  for (int i = 0; i < 40; ++i) workspace.Write("lib/src/file" + std::to_string(i) + ".c", "2");
  workspace.Write("src/util/a.c", "2");
  workspace.Write("SRC_UTIL.md", "new");
  std::filesystem::remove(workspace.Path() / "old/gone.txt");
  const std::string json = workspace.Run({"diff", "@0", ".", "--json"}).out;
  QString error;
  // The report is parsed here a second time, apart from the window's request, so the expected
  // totals and paths come from the report itself.
  const auto model = DiffResultParser::TryParse(QString::fromStdString(json), error);
  ASSERT_TRUE(model.has_value()) << error.toStdString();

  DiffResultWindow window(RequestFrom(QString::fromStdString(json), QString::fromStdString(workspace.Str())));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Diff Results");
  // The badges group digits by locale, so the expected numbers are formatted with the default
  // QLocale too.
  const auto count = [](std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); };
  EXPECT_EQ(Text(window, "LeftOnlyBadgeText"), "LeftOnly: " + count(model->Summary.LeftOnly));
  EXPECT_EQ(Text(window, "RightOnlyBadgeText"), "RightOnly: " + count(model->Summary.RightOnly));
  EXPECT_EQ(Text(window, "ChangedBadgeText"), "Changed: " + count(model->Summary.Changed));
  EXPECT_EQ(Text(window, "UnchangedBadgeText"), "Unchanged: " + count(model->Summary.Unchanged));
  EXPECT_EQ(model->Summary.Changed, 41);
  EXPECT_EQ(Text(window, "LeftInfoText"), "Left : Snapshot (main / @0)");
  EXPECT_EQ(Text(window, "RightInfoText"), "Right: Workspace (" + QString::fromStdString(workspace.Str()) + ")");
  EXPECT_FALSE(Find(window, "PrefixInfoText")->isVisible());
  EXPECT_FALSE(Find(window, "TruncatedInfoText")->isVisible());
  // Compares order as well as content: without a filter the section lists the report's paths in
  // the report's sequence.
  EXPECT_EQ(Rows(window, DiffResultSection::Changed), model->Changed);
  EXPECT_EQ(Rows(window, DiffResultSection::RightOnly), QStringList{"SRC_UTIL.md"});
  EXPECT_EQ(Rows(window, DiffResultSection::LeftOnly), QStringList{"old/gone.txt"});
  EXPECT_EQ(Header(window, DiffResultSection::Changed), "Changed 41");
  EXPECT_FALSE(Find<QWidget>(window, "EmptyStateBorder")->isVisible());

  struct Case {
    QString filter;
    // False means the case needs case matching on, true means off. The click happens just while it
    // is on and nothing turns it back on, so the cases marked false have to come first.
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
    if (c.clickMatchCase && window.MatchCase()) QTest::mouseClick(Find<QPushButton>(window, "MatchCaseButton"), Qt::LeftButton);
    Type(window, c.filter);
    EXPECT_EQ(window.MatchCase(), !c.clickMatchCase) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, DiffResultSection::Changed), c.changed) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, DiffResultSection::RightOnly), c.added) << c.filter.toStdString();
    EXPECT_EQ(Rows(window, DiffResultSection::LeftOnly), c.removed) << c.filter.toStdString();
    EXPECT_EQ(Header(window, DiffResultSection::Changed), "Changed " + c.changedCount) << c.filter.toStdString();
    EXPECT_EQ(Header(window, DiffResultSection::RightOnly), "RightOnly " + c.addedCount);
    EXPECT_EQ(Header(window, DiffResultSection::LeftOnly), "LeftOnly " + c.removedCount);
    // The notice needs all sections to be without a match. For "SRC" the changed section shows
    // "(none)", but SRC_UTIL.md is still listed, so the notice stays hidden.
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
  // Badges and summary text come from the report's summary, the empty state from its lists. The
  // first case therefore has 1,234,567 changes and still an empty list, and the truncated case
  // says "No changes." above one listed path. Unchanged entries do not count as changes, and a
  // blank prefix is treated as none. The grouped numbers expect a default locale that uses commas.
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
    // The visibility checks below need this call, since a child of a hidden window reports itself
    // as not visible.
    window.show();
    EXPECT_EQ(Find(window, "SummaryText")->text(), c.summary) << c.name;
    // The label holds its text but stays hidden even in a shown window, so text and visibility are
    // checked apart.
    EXPECT_FALSE(Find(window, "SummaryText")->isVisible());
    EXPECT_EQ(Text(window, "LeftInfoText"), c.left) << c.name;
    EXPECT_EQ(Text(window, "RightInfoText"), c.right) << c.name;
    EXPECT_EQ(Text(window, "PrefixInfoText"), c.prefix) << c.name;
    EXPECT_EQ(Find(window, "PrefixInfoText")->isVisible(), !c.prefix.isEmpty()) << c.name;
    EXPECT_EQ(Text(window, "TruncatedInfoText"), c.truncated) << c.name;
    EXPECT_EQ(Find(window, "TruncatedInfoText")->isVisible(), !c.truncated.isEmpty()) << c.name;
    // Joined into one string so that a single comparison covers the four badges and a failure
    // prints them together.
    EXPECT_EQ(QStringList({Text(window, "LeftOnlyBadgeText"), Text(window, "RightOnlyBadgeText"),
                           Text(window, "ChangedBadgeText"), Text(window, "UnchangedBadgeText")})
                  .join('|'),
              c.badges)
        << c.name;
    EXPECT_EQ(Find<QWidget>(window, "EmptyStateBorder")->isVisible(), c.emptyState) << c.name;
    if (c.emptyState) {
      EXPECT_EQ(Text(window, "EmptyStateText"),
                "No listed paths. This can happen when summary-only (--no-list) was used or the diff has no path entries.");
      EXPECT_EQ(Rows(window, DiffResultSection::Changed), QStringList{"(none)"});
      // The header counts listed paths, not the summary: the first case has "Changed 0" here
      // beside a badge of 1,234,567.
      EXPECT_EQ(Header(window, DiffResultSection::Changed), "Changed 0");
    }
  }

  // A snapshot side without a space shows "?" (the request is built by hand: the parser refuses it).
  DiffResultWindowRequest request = RequestFrom(R"({"space": "m", "left": "L", "right": "R"})");
  // A space made of blanks is treated like a missing one.
  request.Right.Space = "  ";
  request.Left.SnapshotSelector.reset();
  DiffResultWindow window(request);
  // This window is not shown: the constructor already fills the labels.
  EXPECT_EQ(Text(window, "RightInfoText"), "Right: Snapshot (? / R)");
  EXPECT_EQ(Text(window, "LeftInfoText"), "Left : Snapshot (m / ?)");
}

TEST(DiffResultWindowTest, KeysCommandPanelAndRowMenus) {
  // 5 + 60 * 8 + 8 = 493 characters, meant to be wider than the row so that the text has to be
  // cut.
  const QString longPath = "deep/" + QString("segment/").repeated(60) + "file.txt";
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
  // Moves the focus away first; otherwise the check after the shortcut would pass even if the keys
  // did nothing.
  toggle->setFocus();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(filter->hasFocus());
  EXPECT_EQ(filter->selectedText(), "abc");
  toggle->setFocus();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(filter->hasFocus());
  QTest::keyClick(filter, Qt::Key_Escape);
  EXPECT_EQ(filter->text(), "");
  // The full list is back, so clearing the box by key also reached the filter model.
  EXPECT_EQ(Rows(window, DiffResultSection::Changed), (QStringList{"a.txt", "dir/", "dir\\"}));
  QTest::keyClick(filter, Qt::Key_Escape);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());

  // A long path is cut with an ellipsis; its tool tip holds it whole.
  DiffResultListView& list = window.List();
  const auto* delegate = qobject_cast<DiffResultRowDelegate*>(list.itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const QModelIndex longRow = RowIndex(window, DiffResultSection::LeftOnly, 0);
  // The cut depends on the width, so the row's real width in the list is passed.
  const QString shown = delegate->ShownText(longRow, list.visualRect(longRow).width());
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(shown.size(), longPath.size());
  // The file name is the end of the path, the part the ellipsis replaces, so finding it shows that
  // the tip was not cut as well.
  EXPECT_TRUE(longRow.data(Qt::ToolTipRole).toString().contains("file.txt"));

  // In either theme a row under the pointer, selected or current in the focused list lights up,
  // its path text in the full text colour; any other row keeps the window's face and the faint
  // text. Drawn on the window's own face.
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(qApp, mode);
    // The brushes are looked up after the theme is applied, since the expected colours have to be
    // those of the theme in this pass.
    const QColor face = ThemeBrushes::Color("KovraBgBrush");
    const QColor hover = ThemeBrushes::Color("KovraSideNavHoverBrush");
    const QRgb text = ThemeBrushes::Color("KovraTextBrush").rgb();
    // With equal colours the pixel check below could not tell a lit row from a plain one.
    ASSERT_NE(face.rgb(), hover.rgb());
    struct Look {
      QStyle::State state;
      bool lit;
    };
    // Each state is given alone, so every one of the last three has to light the row by itself.
    for (const Look& look : {Look{QStyle::State_Enabled, false}, Look{QStyle::State_MouseOver, true},
                             Look{QStyle::State_Selected, true}, Look{QStyle::State_HasFocus, true}}) {
      QImage image(400, 40, QImage::Format_ARGB32);
      // A plain row may leave its background undrawn, so the image starts with the window's face.
      image.fill(face);
      QStyleOptionViewItem option;
      option.rect = image.rect();
      option.state = look.state;
      QPainter painter(&image);
      delegate->paint(&painter, option, RowIndex(window, DiffResultSection::Changed, 0));
      // Finishes the drawing before the pixels are read.
      painter.end();
      // This point has to be bare background near the left edge; a glyph there would change the
      // colour.
      EXPECT_EQ(image.pixelColor(3, 14).rgb(), (look.lit ? hover : face).rgb()) << look.state.toInt();
      // Smoothed glyph edges blend with the background, so one pixel of the exact text colour is
      // enough. In a plain row no pixel may have it.
      bool fullTextColour = false;
      for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) fullTextColour = fullTextColour || image.pixel(x, y) == text;
      }
      EXPECT_EQ(fullTextColour, look.lit) << look.state.toInt();
    }
  }
  QWidget* matchCaseBorder = Find<QWidget>(window, "MatchCaseBorder");
  // Case matching is on from the start, so the first click turns it off. The old class has to go
  // when the new one comes, or both styles would apply.
  EXPECT_TRUE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOn"));
  QTest::mouseClick(Find<QPushButton>(window, "MatchCaseButton"), Qt::LeftButton);
  EXPECT_TRUE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOff"));
  EXPECT_FALSE(StyleClasses::Has(*matchCaseBorder, "DiffResultMatchCaseOn"));
  EXPECT_TRUE(StyleClasses::Has(*Find(window, "MatchCaseText"), "DiffResultMatchCaseOff"));

  // Row menus: "Compare Text..." only for a file path; each choice names the row's section.
  QSignalSpy requested(&window, &DiffResultWindow::CompareRequested);
  struct Case {
    DiffResultSection section;
    int index;
    bool textEnabled;
  };
  // The second and third rows are "dir/" and "dir\". Just the trailing slash marks a folder and
  // disables the text comparison; a trailing backslash does not.
  const Case cases[] = {
      {DiffResultSection::Changed, 0, true},
      {DiffResultSection::Changed, 1, false},
      {DiffResultSection::Changed, 2, true},
      {DiffResultSection::LeftOnly, 0, true},
  };
  for (const Case& c : cases) {
    const QModelIndex row = RowIndex(window, c.section, c.index);
    const QString path = row.data().toString();
    // The menu is built but not opened, so its actions can be triggered directly without a popup
    // waiting for input.
    QMenu* menu = window.BuildRowMenu(row, &window);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Compare Text...");
    EXPECT_EQ(actions[1]->text(), "Compare Export...");
    EXPECT_EQ(actions[0]->isEnabled(), c.textEnabled) << path.toStdString();
    EXPECT_TRUE(actions[1]->isEnabled());
    // The spy keeps adding to its list, so the requests of the previous row have to go before
    // counting.
    requested.clear();
    // Export is triggered first, so entry 0 is the export request and entry 1, where there is one,
    // the text request. The third argument of the signal tells them apart: false for export, true
    // for text.
    actions[1]->trigger();
    if (c.textEnabled) actions[0]->trigger();
    ASSERT_EQ(requested.size(), c.textEnabled ? 2 : 1);
    EXPECT_EQ(requested[0][0].value<DiffResultSection>(), c.section);
    EXPECT_EQ(requested[0][1].toString(), path);
    EXPECT_FALSE(requested[0][2].toBool());
    if (c.textEnabled) {
      EXPECT_TRUE(requested[1][2].toBool());
    }
    // The menu's parent is the window, which would otherwise keep the menus of all rows until the
    // end of the test.
    delete menu;
  }
}

TEST(DiffResultWindowTest, TheKeyboardMovesThroughThePathsAndOpensTheirMenus) {
  DiffResultWindow window(RequestFrom(R"({"space": "m", "left": "L", "right": "R",
      "changed": ["a.txt", "dir/", "dir\\"], "leftOnly": ["gone.txt"]})"));
  // Gives the list room for all its rows, as the clicks below aim at row centres that must lie
  // inside the viewport.
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  DiffResultListView& list = window.List();
  list.setFocus();
  const auto current = [&] { return list.currentIndex().data().toString(); };
  // The current row and the selection are separate in Qt, so both are checked. Unless exactly one
  // row is selected, the text becomes a count such as "0 rows", which matches no path.
  const auto selected = [&] {
    const QModelIndexList rows = list.selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows[0].data().toString() : QString::number(rows.size()) + " rows";
  };
  // Headers and the right-only "(none)" are passed over; at either end the row stays.
  struct Step {
    Qt::Key key;
    QString row;
  };
  // The steps build on each other, each starting from the row the one before reached. The page
  // keys go from one end to the other in a single press because the list is shorter than a page.
  const Step steps[] = {
      {Qt::Key_End, "gone.txt"},  {Qt::Key_Home, "a.txt"},     {Qt::Key_Down, "dir/"},  {Qt::Key_Down, "dir\\"},
      {Qt::Key_Down, "gone.txt"}, {Qt::Key_Down, "gone.txt"},  {Qt::Key_Up, "dir\\"},
      {Qt::Key_Home, "a.txt"},    {Qt::Key_Up, "a.txt"},       {Qt::Key_End, "gone.txt"},
      {Qt::Key_PageUp, "a.txt"},  {Qt::Key_PageDown, "gone.txt"},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&list, step.key);
    EXPECT_EQ(current(), step.row) << step.key;
    EXPECT_EQ(selected(), step.row) << step.key;
  }

  // A click selects the path under the pointer; a header takes no click.
  const QModelIndex second = RowIndex(window, DiffResultSection::Changed, 1);
  // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
  // list itself.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(second).center());
  EXPECT_EQ(selected(), "dir/");
  // Row 0 is a header, and clicking it must leave the selection on "dir/".
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(0, 0)).center());
  EXPECT_EQ(selected(), "dir/");

  // The menu key asks for the current row's menu, a right click for the row under the pointer.
  QSignalSpy menus(&list, &DiffResultListView::RowMenuRequested);
  // The position is the list's top left corner, away from the row of "dir/". Getting "dir/" below
  // shows that the menu key goes by the current row and ignores the point.
  QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(0, 0), list.mapToGlobal(QPoint(0, 0)));
  QCoreApplication::sendEvent(&list, &byKey);
  const QModelIndex last = RowIndex(window, DiffResultSection::LeftOnly, 0);
  const QPoint at = list.visualRect(last).center();
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
  // The mouse event goes to the viewport, whose coordinates `at` uses.
  QCoreApplication::sendEvent(list.viewport(), &byMouse);
  ASSERT_EQ(menus.size(), 2);
  // The spy stores plain model indexes, which stay valid here because no rows change between the
  // signal and this read.
  EXPECT_EQ(menus[0][0].value<QModelIndex>().data().toString(), "dir/");
  EXPECT_EQ(menus[1][0].value<QModelIndex>().data().toString(), "gone.txt");
  // The right click also moved the current row, which was "dir/" until then.
  EXPECT_EQ(current(), "gone.txt");
  // A menu opened in answer to these requests is a top-level widget of its own, so it is closed
  // here and does not stay open into the next test.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(widget) != nullptr) widget->close();
  }
}

TEST(DiffResultWindowTest, WithoutARequestShowsItsDefaultsAndIgnoresTheFilter) {
  DiffResultWindow window;
  EXPECT_EQ(Text(window, "LeftOnlyBadgeText"), "LeftOnly: 0");
  EXPECT_EQ(Text(window, "UnchangedBadgeText"), "Unchanged: 0");
  Type(window, "x");
  // The count stays "0" and does not turn into "0 / 0", the form a filter gives when there is a
  // request.
  EXPECT_EQ(Header(window, DiffResultSection::Changed), "Changed 0");
  EXPECT_EQ(Header(window, DiffResultSection::LeftOnly), "LeftOnly 0");
  // The headers exist without a request, but the "(none)" rows do not; those come with a report,
  // even one whose lists are empty.
  EXPECT_TRUE(Rows(window, DiffResultSection::Changed).isEmpty());
  EXPECT_FALSE(window.Request().has_value());
}

}  // namespace
}  // namespace kovra::gui
