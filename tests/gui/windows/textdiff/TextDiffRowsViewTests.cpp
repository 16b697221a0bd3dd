/*
 * Checks the widget that paints the rows of a side-by-side diff: its horizontal range, row
 * colours, hover layer and the mapping from a point to a row. The fixture attaches a separate
 * horizontal scroll bar before the view is shown, and the tests then drive both through resizes,
 * scroll values and mouse events. Row models come from a list of specs, so a row's index in the
 * view is its position in that list. Painted colours are read back as pixels of the viewport and
 * compared with the style's own colours.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "gui/windows/textdiff/TextDiffRowStyle.h"
#include "gui/windows/textdiff/TextDiffRowsView.h"
#include "gui/kit/theme/ThemeBrushes.h"
#include "gui/support/PixelProbe.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

struct RowSpec {
  QString Left;
  QString Right;
  LineChangeKind LeftKind;
  LineChangeKind RightKind;
};

// Rows over two texts made of the given lines, one line per row and side, all numbered 1.
TextDiffRows Rows(const std::vector<RowSpec>& wanted, bool light = false) {
  QString left;
  QString right;
  std::vector<DiffRow> rows;
  for (const RowSpec& want : wanted) {
    const auto half = [](QString& text, const QString& line, LineChangeKind kind) {
      // The offset is the text's length before the line is appended, so this must run before the
      // append. Left lines "same", "" and "old" start at 0, 5 and 6, because a filler adds a line
      // break too.
      DiffRowHalf out{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(line.size()),
                      kind == LineChangeKind::Filler ? 0 : 1, kind};
      text += line + u'\n';
      return out;
    };
    rows.push_back({half(left, want.Left, want.LeftKind), half(right, want.Right, want.RightKind)});
  }
  return TextDiffRows(left, right, std::move(rows), light);
}

class RowsViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.AttachHorizontalScrollBar(&hscroll_);
    view_.resize(600, 300);
    view_.show();
  }
  // Declared before the bar, so the view is destroyed after the bar attached to it.
  TextDiffRowsView view_;
  QScrollBar hscroll_;
};

TEST_F(RowsViewFixture, HorizontalRangeFollowsTheLongestLineAndTheWidth) {
  const double cw = view_.CharWidth();
  // The width divides the page below, so a zero width has to stop the test here.
  ASSERT_GT(cw, 0.1);
  // A half of 600 px shows (599 / 2 - 78) px of text.
  const double page = 599 * 0.5 - 78;
  // At 8 px per character, a page of 221.5 px gives 27 - 1 = 26 characters, or 208 px, which fits
  // without scrolling.
  view_.SetMaxLineLength(static_cast<int>(page / cw) - 1);
  EXPECT_TRUE(hscroll_.isHidden());
  EXPECT_EQ(view_.HorizontalOffset(), 0);

  view_.SetMaxLineLength(200);
  // Rounded up because the bar holds whole pixels: at 8 px per character, 1600 - 221.5 = 1378.5
  // becomes 1379.
  const int maximum = static_cast<int>(std::ceil(200 * cw - page));
  EXPECT_EQ(hscroll_.maximum(), maximum);
  EXPECT_FALSE(hscroll_.isHidden());
  hscroll_.setValue(maximum);
  EXPECT_EQ(view_.HorizontalOffset(), maximum);

  // A wider view has a smaller range: the offset is clamped into it.
  view_.resize(800, 300);
  // The clamped offset keeps its fraction while the bar shows the rounded value: at 8 px, 1278.5
  // against 1279.
  const double wideMaximum = 200 * cw - (799 * 0.5 - 78);
  EXPECT_DOUBLE_EQ(view_.HorizontalOffset(), wideMaximum);
  EXPECT_EQ(hscroll_.value(), static_cast<int>(std::ceil(wideMaximum)));

  // Down to 157 px a half has no room for text: the range is the whole line.
  view_.resize(157, 300);
  EXPECT_EQ(hscroll_.maximum(), static_cast<int>(std::ceil(200 * cw)));

  // No lines at all: hidden, offset 0.
  view_.SetMaxLineLength(0);
  EXPECT_TRUE(hscroll_.isHidden());
  EXPECT_EQ(view_.HorizontalOffset(), 0);
  EXPECT_EQ(hscroll_.maximum(), 0);
}

TEST_F(RowsViewFixture, RowsPaintTheirColoursAndTheHoverLayerOnBothHalves) {
  std::vector<RowSpec> specs = {{"same", "same", LineChangeKind::Unchanged, LineChangeKind::Unchanged},
                                 {"", "new", LineChangeKind::Filler, LineChangeKind::Inserted},
                                 {"old", "", LineChangeKind::Deleted, LineChangeKind::Filler}};
  // With the three rows above this makes 203, enough to need vertical scrolling.
  for (int i = 0; i < 200; ++i) specs.push_back({"x", "x", LineChangeKind::Unchanged, LineChangeKind::Unchanged});
  view_.SetRows(Rows(specs));
  EXPECT_EQ(view_.Rows().Text(2, DiffHalf::Left), "old");
  EXPECT_EQ(view_.Rows().Number(1, DiffHalf::Left), "");
  const int h = view_.RowHeight();
  EXPECT_EQ(view_.verticalScrollBar()->maximum(), 203 - view_.VisibleRowCount());
  EXPECT_EQ(view_.verticalScrollBar()->pageStep(), view_.VisibleRowCount());

  QWidget& port = *view_.viewport();
  test::PixelProbe::Grab(port);  // lets the scroll bar that the rows brought take its room
  const int right = port.width() - 3;  // inside the right half, beyond any text
  EXPECT_EQ(test::PixelProbe::At(port, QPoint(right, h + h / 2)), TextDiffRowStyle::BgInserted(false));
  EXPECT_EQ(test::PixelProbe::At(port, QPoint(2, 2 * h + h / 2)), TextDiffRowStyle::BgDeleted(false));
  // Taken before the mouse moves, as the colour to compare the hovered row with.
  const QColor background = test::PixelProbe::At(port, QPoint(2, h / 2));

  QMouseEvent move(QEvent::MouseMove, QPointF(20, h / 2), QPointF(20, h / 2), QPointF(20, h / 2),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&port, &move);
  EXPECT_EQ(view_.HoveredRow(), 0);
  const QColor hover = ThemeBrushes::Color("KovraHeaderHoverBrush");
  const QColor leftHalf = test::PixelProbe::At(port, QPoint(2, h / 2));
  const QColor rightHalf = test::PixelProbe::At(port, QPoint(right, h / 2));
  EXPECT_EQ(leftHalf, rightHalf);
  // A fully transparent hover brush leaves the pixel as it was, so a difference is expected only
  // with some alpha.
  if (hover.alpha() > 0) {
    EXPECT_NE(leftHalf, background);
  }
  QTest::mouseClick(&port, Qt::LeftButton, {}, QPoint(20, h / 2));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&port, &leave);
  EXPECT_EQ(view_.HoveredRow(), -1);
  EXPECT_EQ(view_.RowAt(QPoint(5, 2 * h + 1)), 2);
  view_.verticalScrollBar()->setValue(10);
  // The vertical bar counts rows, not pixels, so at value 10 the top pixels belong to row 10.
  EXPECT_EQ(view_.RowAt(QPoint(5, 1)), 10);

  // A load in the light theme keeps its colours.
  view_.verticalScrollBar()->setValue(0);
  view_.SetRows(Rows(specs, true));
  EXPECT_EQ(test::PixelProbe::At(port, QPoint(2, 2 * h + h / 2)), TextDiffRowStyle::BgDeleted(true));
}

}  // namespace
}  // namespace kovra::gui
