/*
 * Paints the comparison rows as two columns in a scroll area, without a widget per row. The
 * vertical bar counts whole rows, while the horizontal offset is in pixels and comes from a bar
 * attached from outside that moves both columns together. New rows, a new longest line, a resize
 * or a font change recompute the ranges concerned. Scrolling and hovering only change state and
 * request a repaint, and paintEvent then draws the rows in sight from that state.
 */
#include "gui/windows/textdiff/TextDiffRowsView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/windows/textdiff/TextDiffRowStyle.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

TextDiffRowsView::TextDiffRowsView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("RowsList"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // The built-in horizontal bar stays off because the attached one does that work.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events arrive only while a button is held, and the hover would not
  // follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  QFont font = AppFonts::Mono();
  font.setPixelSize(13);
  setFont(font);
  UpdateCharWidthFromFont();
}

// The horizontal range is not touched here; it follows from SetMaxLineLength. The explicit repaint
// is needed because setting the bar to 0 signals nothing when it already stands there.
void TextDiffRowsView::SetRows(TextDiffRows rows) {
  rows_ = std::move(rows);
  hoveredRow_ = -1;
  UpdateVerticalRange();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void TextDiffRowsView::AttachHorizontalScrollBar(QScrollBar* scrollBar) {
  // Cuts the old bar off, so that it can no longer move the offset.
  if (horizontal_ != nullptr) disconnect(horizontal_, nullptr, this, nullptr);
  horizontal_ = scrollBar;
  if (scrollBar == nullptr) return;
  scrollBar->setOrientation(Qt::Horizontal);
  // Connected before the range is set, so that a value clamped by the new range reaches the offset
  // too.
  connect(scrollBar, &QScrollBar::valueChanged, this,
          [this](int value) { SetHorizontalOffset(value); });
  UpdateHorizontalScrollRange();
}

void TextDiffRowsView::SetMaxLineLength(int characters) {
  maxLineLength_ = characters;
  UpdateHorizontalScrollRange();
}

// The range is the longest line in pixels less the text width one half can show. 200 characters of
// 8 pixels with a page of 400 give a maximum of 1200.
void TextDiffRowsView::UpdateHorizontalScrollRange() {
  if (maxLineLength_ <= 0) {
    if (horizontal_ != nullptr) {
      horizontal_->hide();
      horizontal_->setRange(0, 0);
      horizontal_->setValue(0);
    }
    SetHorizontalOffset(0);
    return;
  }
  const double w = width();
  // With no width yet there is nothing to measure against; resizeEvent calls again.
  if (w <= 0) return;
  const double half = std::max(0.0, (w - 1) * 0.5);
  const double page = std::max(0.0, half - kHalfChrome);
  const double maximum = std::max(0.0, maxLineLength_ * charWidth_ - page);
  if (horizontal_ != nullptr) {
    horizontal_->setPageStep(std::max(1, static_cast<int>(std::lround(page))));
    horizontal_->setSingleStep(std::max(1, static_cast<int>(std::lround(charWidth_ * 4))));
    horizontal_->setRange(0, static_cast<int>(std::ceil(maximum)));
    horizontal_->setVisible(maximum > 1);
  }
  if (maximum > 1) {
    // The bar's range is rounded up, so its value can exceed the true maximum: at 1200.4 the bar
    // stops at 1201, and the offset is set back to 1200.4.
    if (horizontalOffset_ > maximum) {
      SetHorizontalOffset(maximum);
      if (horizontal_ != nullptr) horizontal_->setValue(static_cast<int>(std::ceil(maximum)));
    }
    return;
  }
  if (horizontal_ != nullptr) horizontal_->setValue(0);
  SetHorizontalOffset(0);
}

void TextDiffRowsView::SetHorizontalOffset(double offset) {
  if (offset == horizontalOffset_) return;
  horizontalOffset_ = offset;
  viewport()->update();
}

int TextDiffRowsView::RowHeight() const {
  // Rounded up to whole pixels, so that painting and RowAt use the same integer height.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + 2 * kPaddingY;
}

int TextDiffRowsView::VisibleRowCount() const {
  // A partly visible row is not counted, which lets the last row scroll fully into view. The
  // result is at least 1, even in a very low viewport.
  return std::max(1, viewport()->height() / std::max(1, RowHeight()));
}

int TextDiffRowsView::RowAt(QPoint viewportPoint) const {
  if (viewportPoint.y() < 0) return -1;
  // The bar's value is the index of the top row. With value 10, a row height of 20 and y = 45 the
  // result is row 12. The sum is 64-bit so that it cannot overflow.
  const std::int64_t row =
      std::int64_t{verticalScrollBar()->value()} + viewportPoint.y() / std::max(1, RowHeight());
  return row < static_cast<std::int64_t>(rows_.size()) ? static_cast<int>(row) : -1;
}

void TextDiffRowsView::UpdateCharWidthFromFont() {
  const double measured = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("0000000000"));
  const double w = measured / 10.0;
  // PaintHalf divides by this width, so a zero or implausible measurement is replaced by 8 pixels.
  charWidth_ = (measured > 0 && w > 0.1 && w < 64) ? w : 8.0;
}

void TextDiffRowsView::UpdateVerticalRange() {
  const int rows = static_cast<int>(rows_.size());
  const int visible = VisibleRowCount();
  // The page step first: the overview bar reads both when the range changes.
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  // The maximum is the top row of the last page: 100 rows with 30 visible give 70. Fewer rows than
  // fit give 0.
  verticalScrollBar()->setRange(0, std::max(0, rows - visible));
}

void TextDiffRowsView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int w = viewport()->width();
  const int rowHeight = RowHeight();
  // One pixel stays free between the halves. A width of 1001 gives 500 for the left, the gap at
  // 500 and the right from 501.
  const int half = std::max(0, (w - 1) / 2);
  // This current theme colours only the line numbers; the other row colours come from the theme
  // stored with the rows.
  const bool light = TextDiffRowStyle::IsLightTheme();
  const int top = verticalScrollBar()->value();
  const int count = static_cast<int>(rows_.size());
  // Testing the top edge of each row also draws the last one when it is cut off by the viewport.
  for (int r = top, y = 0; r < count && y < viewport()->height(); ++r, y += rowHeight) {
    const auto row = static_cast<std::size_t>(r);
    const bool hovered = r == hoveredRow_;
    PaintHalf(painter, QRect(0, y, half, rowHeight), rows_.Number(row, DiffHalf::Left),
              rows_.Text(row, DiffHalf::Left), rows_.Background(row, DiffHalf::Left),
              rows_.Foreground(row, DiffHalf::Left), hovered, light);
    PaintHalf(painter, QRect(half + 1, y, w - half - 1, rowHeight), rows_.Number(row, DiffHalf::Right),
              rows_.Text(row, DiffHalf::Right), rows_.Background(row, DiffHalf::Right),
              rows_.Foreground(row, DiffHalf::Right), hovered, light);
  }
}

void TextDiffRowsView::PaintHalf(QPainter& painter, const QRect& area, const QString& number,
                                 const QString& text, const QColor& background,
                                 const QColor& foreground, bool hovered, bool light) {
  if (background.alpha() > 0) painter.fillRect(area, background);
  // Drawn over the kind's background but before the number and text, which stay on top.
  if (hovered) painter.fillRect(area, ThemeBrushes::Color("KovraHeaderHoverBrush"));
  const QRect inner = area.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  painter.setPen(TextDiffRowStyle::FgDim(light));
  painter.drawText(QRect(inner.left(), inner.top(), kNumberWidth - kNumberMargin, inner.height()),
                   Qt::AlignRight | Qt::AlignVCenter, number);
  const QRect textArea(inner.left() + kNumberWidth, area.top(), inner.width() - kNumberWidth,
                       area.height());
  if (text.isEmpty() || textArea.width() <= 0) return;
  // Only the characters that can show are laid out: a cut line may hold 60,000 of them.
  const auto first = static_cast<qsizetype>(std::max(0.0, std::floor(horizontalOffset_ / charWidth_) - 1));
  if (first >= text.size()) return;
  const auto length = static_cast<qsizetype>(std::ceil(textArea.width() / charWidth_) + 3);
  const double x = textArea.left() - horizontalOffset_ + static_cast<double>(first) * charWidth_;
  // Saving and restoring keeps this clip from hiding what the next half draws outside it.
  painter.save();
  painter.setClipRect(textArea);
  painter.setPen(foreground);
  const QFontMetricsF metrics(font());
  const double baseline = area.top() + kPaddingY + metrics.ascent();
  painter.drawText(QPointF(x, baseline), text.mid(first, length));
  painter.restore();
}

void TextDiffRowsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateVerticalRange();
  UpdateHorizontalScrollRange();
}

void TextDiffRowsView::keyPressEvent(QKeyEvent* event) {
  const auto vertical = [this, event](QAbstractSlider::SliderAction action) {
    verticalScrollBar()->triggerAction(action);
    event->accept();
  };
  const auto horizontal = [this, event](QAbstractSlider::SliderAction action) {
    // The key counts as handled even when the bar is hidden, so it does not travel on to the
    // parent.
    if (horizontal_ != nullptr && horizontal_->isVisible()) horizontal_->triggerAction(action);
    event->accept();
  };
  // Shift, Alt and Meta combinations go to the base class. Control is let through and changes
  // nothing, so Ctrl+Home acts as Home; the keypad flag may accompany navigation keys.
  if ((event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) != Qt::NoModifier) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up:
      return vertical(QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Down:
      return vertical(QAbstractSlider::SliderSingleStepAdd);
    case Qt::Key_PageUp:
      return vertical(QAbstractSlider::SliderPageStepSub);
    case Qt::Key_PageDown:
      return vertical(QAbstractSlider::SliderPageStepAdd);
    case Qt::Key_Home:
      return vertical(QAbstractSlider::SliderToMinimum);
    case Qt::Key_End:
      return vertical(QAbstractSlider::SliderToMaximum);
    case Qt::Key_Left:
      return horizontal(QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Right:
      return horizontal(QAbstractSlider::SliderSingleStepAdd);
    default:
      event->ignore();
  }
}

void TextDiffRowsView::mouseMoveEvent(QMouseEvent* event) {
  SetHoveredRow(RowAt(event->position().toPoint()));
  QAbstractScrollArea::mouseMoveEvent(event);
}

bool TextDiffRowsView::viewportEvent(QEvent* event) {
  // No move event follows once the pointer has left, so the highlight would stay without this.
  if (event->type() == QEvent::Leave) SetHoveredRow(-1);
  return QAbstractScrollArea::viewportEvent(event);
}

void TextDiffRowsView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The character width comes first because the horizontal range is computed from it.
    UpdateCharWidthFromFont();
    UpdateVerticalRange();
    UpdateHorizontalScrollRange();
  }
}

void TextDiffRowsView::scrollContentsBy(int, int) {
  // The rows move under a resting pointer, so the old index no longer matches; the next mouse move
  // sets it again.
  hoveredRow_ = -1;
  viewport()->update();
}

void TextDiffRowsView::SetHoveredRow(int row) {
  if (row == hoveredRow_) return;
  hoveredRow_ = row;
  viewport()->update();
}

}  // namespace kovra::gui
