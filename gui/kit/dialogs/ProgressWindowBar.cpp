#include "gui/kit/dialogs/ProgressWindowBar.h"

#include <QPainter>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

ProgressWindowBar::ProgressWindowBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  slide_.setStartValue(0.0);
  slide_.setEndValue(1.0);
  slide_.setDuration(kSlideMs);
  slide_.setLoopCount(-1);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] {
    // A finished run fills the bar once and for all: the clock stops with it.
    if (!IsIndeterminate()) slide_.stop();
    update();
  });
}

void ProgressWindowBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect track = contentsRect();
  painter.fillRect(track, ThemeBrushes::Color("KovraBorderSoftBrush"));
  const QColor fill = ThemeBrushes::Color("KovraSideNavHoverForegroundBrush");
  if (IsIndeterminate()) {
    // The segment enters at the left edge and leaves at the right one.
    const double phase = slide_.currentValue().toDouble();
    const int left = track.left() + static_cast<int>((phase * 2.0 - 1.0) * track.width());
    painter.fillRect(QRect(left, track.top(), track.width(), track.height()).intersected(track), fill);
    return;
  }
  const double span = static_cast<double>(maximum()) - minimum();
  const double done = (static_cast<double>(value()) - minimum()) / span;
  painter.fillRect(QRect(track.left(), track.top(), static_cast<int>(track.width() * done), track.height()),
                   fill);
}

void ProgressWindowBar::showEvent(QShowEvent* event) {
  QProgressBar::showEvent(event);
  if (IsIndeterminate()) slide_.start();
}

void ProgressWindowBar::hideEvent(QHideEvent* event) {
  slide_.stop();
  QProgressBar::hideEvent(event);
}

}  // namespace kovra::gui
