#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

#include "gui/windows/textdiff/TextDiffRows.h"

namespace kovra::gui {

// The rows of the text comparison, painted: each row is two halves with a one-pixel gap, each
// half its background, the line number (58 pixels, right-aligned) and the line text, clipped to
// the half. Only the rows in view are painted, so a load of millions of rows costs nothing here.
// The vertical scroll bar counts rows (value = top row, page step = whole rows in view); the
// pointer's row shows the hover layer on both halves; rows are never selected.
//
// All texts share one horizontal offset, driven by an external scroll bar under both halves
// (AttachHorizontalScrollBar): its range comes from the longest line of the load times the
// measured character width of the monospace font, never from measuring rows, and is recomputed
// when the view is resized.
//
// The view takes the keyboard focus by click or Tab: Up and Down move one row, Page Up and Page
// Down one page, Home and End (with or without Ctrl) go to the first and the last row, Left and
// Right move the lines sideways by the shared scroll bar's step. Other keys go on to the window.
// UI thread only.
class TextDiffRowsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kNumberWidth = 58;
  static constexpr int kPaddingX = 6;
  static constexpr int kPaddingY = 2;
  static constexpr int kNumberMargin = 8;
  // What a half spends beside its text when the scroll range is computed.
  static constexpr int kHalfChrome = 78;

  explicit TextDiffRowsView(QWidget* parent = nullptr);

  // Replaces the rows; the horizontal offset stays.
  void SetRows(TextDiffRows rows);
  const TextDiffRows& Rows() const { return rows_; }

  void AttachHorizontalScrollBar(QScrollBar* scrollBar);
  // The longest line of the load, in characters; recomputes the scroll range.
  void SetMaxLineLength(int characters);
  int MaxLineLength() const { return maxLineLength_; }
  // Recomputes the external scroll bar's range, page and visibility from the view's width, and
  // clamps the offset into it.
  void UpdateHorizontalScrollRange();
  double HorizontalOffset() const { return horizontalOffset_; }
  double CharWidth() const { return charWidth_; }
  int RowHeight() const;
  // Whole rows in view, at least 1.
  int VisibleRowCount() const;
  // The row under the pointer, or -1.
  int HoveredRow() const { return hoveredRow_; }
  // The row at a point of the viewport, or -1.
  int RowAt(QPoint viewportPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateCharWidthFromFont();
  void UpdateVerticalRange();
  void SetHorizontalOffset(double offset);
  void SetHoveredRow(int row);
  void PaintHalf(QPainter& painter, const QRect& area, const QString& number, const QString& text,
                 const QColor& background, const QColor& foreground, bool hovered, bool light);

  TextDiffRows rows_;
  QPointer<QScrollBar> horizontal_;
  int maxLineLength_ = 0;
  double charWidth_ = 8.0;
  double horizontalOffset_ = 0;
  int hoveredRow_ = -1;
};

}  // namespace kovra::gui
