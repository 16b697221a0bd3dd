/*
 * Condenses the flags of all rows into one bucket per pixel of height, paints the buckets as
 * colour bands under a scroll thumb, and turns pointer positions into scroll values. New rows and
 * resizes post an event, and event() answers the latest one with RebuildBuckets, which fills the
 * two arrays that painting and snapping read. The scroll position is not stored here: Scroll()
 * reads it from the attached bar, SetOffset writes it back, and the bar's valueChanged signal
 * brings the repaint. A press starts a drag, moves jump, and the release snaps from the last
 * pointer position.
 */
#include "gui/windows/textdiff/DiffOverviewBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/windows/textdiff/TextDiffRowStyle.h"

namespace kovra::gui {

namespace {

constexpr int kSnapReachBuckets = 80;
constexpr double kMinimumThumb = 6.0;

// A posted rebuild; it runs only while its generation is still the latest.
class RebuildEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    // Static because registerEventType hands out a new number on every call, while event() must
    // compare with the type the posted events carry.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit RebuildEvent(std::int32_t generation) : QEvent(Kind()), Generation(generation) {}
  const std::int32_t Generation;
};

// Rounded half to even, as a whole number saturated to the 32-bit range; not finite counts as 0.
std::int32_t RoundToInt(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::nearbyint(value);
  // The limits are tested before the cast, since casting a double outside the 32-bit range is
  // undefined behaviour.
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

DiffOverviewBar::DiffOverviewBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OverviewBar"));
  // Qt then does not erase the background first, so paintEvent has to fill the whole widget before
  // it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor DiffOverviewBar::Background(bool light) { return QColor::fromRgb(light ? 0xE4E7EC : 0x0B0D14); }
QColor DiffOverviewBar::Inserted(bool light) { return QColor::fromRgb(light ? 0x7BB88F : 0x2B6543); }
QColor DiffOverviewBar::Deleted(bool light) { return QColor::fromRgb(light ? 0xD0868B : 0x6B2B36); }
QColor DiffOverviewBar::Modified(bool light) { return QColor::fromRgb(light ? 0xC8B66A : 0x6A5B2B); }
QColor DiffOverviewBar::Mixed(bool light) { return QColor::fromRgb(light ? 0xB7A7B6 : 0x4A4144); }
QColor DiffOverviewBar::ViewportFill() { return QColor::fromRgba(0x38B0B0B0); }
QColor DiffOverviewBar::ViewportOutline() { return QColor::fromRgba(0xB0B0B0B0); }

void DiffOverviewBar::SetRows(std::vector<std::uint8_t> rowFlags, std::int32_t rowCount) {
  rowFlags_ = std::move(rowFlags);
  rowCount_ = rowCount;
  // Zero never equals the wanted count, which is at least 1, so the check in
  // ScheduleRebuildBuckets lets the new rows through at an unchanged height.
  bucketCount_ = 0;
  ScheduleRebuildBuckets();
  update();
}

void DiffOverviewBar::AttachScrollBar(QScrollBar* scrollBar) {
  if (scrollBar_ == scrollBar) return;
  disconnect(valueConnection_);
  disconnect(rangeConnection_);
  scrollBar_ = scrollBar;
  if (scrollBar != nullptr) {
    valueConnection_ = connect(scrollBar, &QScrollBar::valueChanged, this, [this] { update(); });
    rangeConnection_ = connect(scrollBar, &QScrollBar::rangeChanged, this, [this] { update(); });
  }
  update();
}

void DiffOverviewBar::ScheduleRebuildBuckets() {
  if (rowFlags_.empty() || rowCount_ <= 0) return;
  const std::int32_t wanted = std::max(1, RoundToInt(height()));
  if (wanted == bucketCount_) return;
  // Set when scheduling, not when rebuilding, so until the event runs this can differ from the
  // size of bucketFlags_. Raising the generation makes events posted earlier stale; event()
  // swallows those.
  bucketCount_ = wanted;
  ++rebuildGeneration_;
  QCoreApplication::postEvent(this, new RebuildEvent(rebuildGeneration_), Qt::LowEventPriority);
}

bool DiffOverviewBar::event(QEvent* event) {
  if (event->type() == RebuildEvent::Kind()) {
    if (static_cast<RebuildEvent*>(event)->Generation == rebuildGeneration_) {
      RebuildBuckets();
      update();
    }
    return true;
  }
  return QWidget::event(event);
}

void DiffOverviewBar::RebuildBuckets() {
  if (rowFlags_.empty() || rowCount_ <= 0) return;
  const std::int32_t b = std::max(1, bucketCount_);
  if (static_cast<std::int32_t>(bucketFlags_.size()) == b) {
    std::fill(bucketFlags_.begin(), bucketFlags_.end(), 0);
  } else {
    bucketFlags_.assign(b, 0);
  }
  nearestRow_.resize(b);
  std::fill(nearestRow_.begin(), nearestRow_.end(), -1);
  std::vector<std::int32_t> bestDistance(b, std::numeric_limits<std::int32_t>::max());
  const std::int64_t rows = rowCount_;
  // Rows beyond the end of the flags count as unchanged, and flags beyond the row count are not
  // read.
  const std::int64_t limit = std::min<std::int64_t>(rows, static_cast<std::int64_t>(rowFlags_.size()));
  for (std::int64_t i = 0; i < limit; ++i) {
    const std::uint8_t f = rowFlags_[i];
    if (f == 0) continue;
    // Computed in 64 bits so the product cannot overflow. With 1000 rows and 100 buckets, row 255
    // falls in bucket 25, which spans rows 250 to 259 with centre 254, so its distance is 1.
    const std::int64_t d = std::clamp<std::int64_t>(b * i / rows, 0, b - 1);
    for (std::int64_t at = d - 1; at <= d + 1; ++at) {
      if (at >= 0 && at < b) bucketFlags_[at] |= f;
    }
    const std::int64_t start = d * rows / b;
    // With fewer rows than buckets the computed end can lie before the start; the bucket then
    // stands for the single row at start.
    const std::int64_t end = std::max(start, (d + 1) * rows / b - 1);
    const std::int64_t centre = (start + end) / 2;
    // Capped one below the initial best distance, so the first changed row of a bucket is always
    // taken. On a tie the earlier row stays.
    const auto distance = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::llabs(i - centre), std::numeric_limits<std::int32_t>::max() - 1));
    if (distance < bestDistance[d]) {
      bestDistance[d] = distance;
      nearestRow_[d] = static_cast<std::int32_t>(i);
    }
  }
}

std::optional<QColor> DiffOverviewBar::BrushFor(std::uint8_t flags) const {
  const bool light = TextDiffRowStyle::IsLightTheme();
  const int kinds = ((flags & 1) != 0) + ((flags & 2) != 0) + ((flags & 4) != 0);
  if (kinds >= 2) return Mixed(light);
  if ((flags & 4) != 0) return Modified(light);
  if ((flags & 1) != 0) return Inserted(light);
  if ((flags & 2) != 0) return Deleted(light);
  return std::nullopt;
}

std::optional<DiffOverviewBar::ScrollState> DiffOverviewBar::Scroll() const {
  if (scrollBar_ == nullptr) return std::nullopt;
  const double viewport = scrollBar_->pageStep();
  // A range of 0 to 900 with page step 100 gives extent 1000. A range of zero length yields no
  // state, which keeps the division in ThumbRect away from zero.
  const double extent = static_cast<double>(scrollBar_->maximum()) - scrollBar_->minimum() + viewport;
  const double offset = static_cast<double>(scrollBar_->value()) - scrollBar_->minimum();
  if (extent <= 0 || viewport <= 0 || extent - viewport <= 0) return std::nullopt;
  return ScrollState{extent, viewport, offset};
}

void DiffOverviewBar::SetOffset(double offset, const ScrollState& state) {
  const double clamped = std::clamp(offset, 0.0, state.Extent - state.Viewport);
  scrollBar_->setValue(scrollBar_->minimum() + RoundToInt(clamped));
}

std::optional<QRect> DiffOverviewBar::ThumbRect() const {
  const auto state = Scroll();
  const double h = height();
  if (!state || h <= 0) return std::nullopt;
  const double natural = state->Viewport / state->Extent * h;
  const double drawn = std::min(std::max(natural, kMinimumThumb), h);
  // A thumb raised to the minimum grows around its natural centre. With height 200, extent 1000,
  // viewport 10 and offset 495, the natural 2 pixels become 6 and top is 99 + 1 - 3 = 97.
  double top = (h - natural) * state->Offset / (state->Extent - state->Viewport) + natural / 2 -
               drawn / 2;
  top = std::nearbyint(std::clamp(top, 0.0, h - drawn));
  double length = std::max(1.0, std::nearbyint(drawn));
  // Rounding both values can overshoot: at height 101, a drawn length of 11.5 at the end gives top
  // 90 and length 12, cut here to 11.
  if (top + length > h) length = std::max(1.0, std::nearbyint(h - top));
  return QRect(0, static_cast<int>(top), width(), static_cast<int>(length));
}

void DiffOverviewBar::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if (w <= 0 || h <= 0) return;
  QPainter painter(this);
  painter.fillRect(0, 0, w, h, Background(TextDiffRowStyle::IsLightTheme()));
  std::optional<QColor> runBrush;
  int runStart = 0;
  const int buckets = static_cast<int>(bucketFlags_.size());
  // The extra pass at i == buckets paints the last run, which no change of colour would end.
  for (int i = 0; i <= buckets; ++i) {
    const std::optional<QColor> brush = i < buckets ? BrushFor(bucketFlags_[i]) : std::nullopt;
    if (i < buckets && brush == runBrush) continue;
    if (runBrush) painter.fillRect(0, runStart, w, i - runStart, *runBrush);
    runBrush = brush;
    runStart = i;
  }
  if (const auto thumb = ThumbRect()) {
    painter.fillRect(*thumb, ViewportFill());
    painter.setPen(QPen(ViewportOutline(), 1));
    painter.drawRect(QRectF(*thumb).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void DiffOverviewBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ScheduleRebuildBuckets();
  update();
}

void DiffOverviewBar::JumpToRaw(double y) {
  const auto state = Scroll();
  const double h = height();
  if (!state || h <= 0) return;
  const double f = std::clamp(y / h, 0.0, 1.0);
  // Scaled to the scrollable range, so the bottom of the bar reaches the last page: a quarter down
  // with extent 1000 and viewport 100 gives offset 225.
  SetOffset(f * (state->Extent - state->Viewport), *state);
}

void DiffOverviewBar::SnapToNearestDiff(double y) {
  const auto state = Scroll();
  if (!state || nearestRow_.empty() || rowCount_ < 2) return;
  const auto last = static_cast<std::int32_t>(nearestRow_.size()) - 1;
  const std::int32_t b = std::clamp(RoundToInt(y), 0, last);
  std::int32_t row = -1;
  // Searches outward from the pointer, upper side first: from bucket 50, changes at 47 and 53
  // resolve to 47.
  for (std::int32_t k = 0; k <= kSnapReachBuckets && row < 0; ++k) {
    if (b - k >= 0 && nearestRow_[b - k] >= 0) {
      row = nearestRow_[b - k];
    } else if (k > 0 && b + k <= last && nearestRow_[b + k] >= 0) {
      row = nearestRow_[b + k];
    }
  }
  if (row < 0) return;
  const double f = std::clamp(static_cast<double>(row) / (rowCount_ - 1), 0.0, 1.0);
  // Half a viewport is taken off to centre the row; near the ends SetOffset clamps the result.
  SetOffset(f * state->Extent - state->Viewport / 2, *state);
}

void DiffOverviewBar::mousePressEvent(QMouseEvent* event) {
  if (scrollBar_ == nullptr || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  dragging_ = true;
  lastPointerY_ = event->position().y();
  JumpToRaw(lastPointerY_);
  event->accept();
}

void DiffOverviewBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  lastPointerY_ = event->position().y();
  JumpToRaw(lastPointerY_);
  event->accept();
}

void DiffOverviewBar::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler ignores the event, so accept() has to come after it.
  QWidget::mouseReleaseEvent(event);
  if (!dragging_) return;
  dragging_ = false;
  SnapToNearestDiff(lastPointerY_);
  event->accept();
}

}  // namespace kovra::gui
