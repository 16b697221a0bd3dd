/*
 * Draws a countdown ring and words the remaining time. The owner turns a fraction into a path with
 * CreateAutosaveCountdownArc and passes it to SetArc; painting only strokes the stored path, so
 * the ring moves only when SetArc is called again.
 */
#include "gui/kit/autosavestrip/AutosaveCountdownRing.h"

#include <QPainter>
#include <cmath>
#include <limits>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

AutosaveCountdownRing::AutosaveCountdownRing(QWidget* parent) : QWidget(parent) {
  setFixedSize(16, 16);
}

std::optional<QPainterPath> AutosaveCountdownRing::CreateAutosaveCountdownArc(double fraction) {
  if (std::isnan(fraction) || fraction <= 0.001) return std::nullopt;
  fraction = std::min(fraction, 0.999);
  const QRectF circle(8 - kRadius, 8 - kRadius, 2 * kRadius, 2 * kRadius);
  // The path has to start where the arc does, or arcTo would first draw a line to it. A fraction
  // of 0.25 sweeps 90 degrees, from twelve to three o'clock.
  QPainterPath path(QPointF(8, 8 - kRadius));
  // Qt's angles run counter-clockwise from three o'clock: start at twelve, sweep clockwise.
  path.arcTo(circle, 90, -fraction * 360);
  return path;
}

QString AutosaveCountdownRing::FormatAutosaveRemaining(std::chrono::duration<double> remaining) {
  const double up = std::ceil(remaining.count());
  // Limited before the cast, which is undefined for a double beyond the integer's range. 244.2
  // seconds become 245 and read "4:05".
  const long long seconds = up <= 0 ? 0
                            : up >= std::numeric_limits<int>::max()
                                ? std::numeric_limits<int>::max()
                                : static_cast<long long>(up);
  if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
  return QString::number(seconds / 60) + QLatin1Char(':') +
         QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void AutosaveCountdownRing::SetArc(std::optional<QPainterPath> arc) {
  arc_ = std::move(arc);
  update();
}

void AutosaveCountdownRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setOpacity(0.85);
  painter.setPen(QPen(ThemeBrushes::Color("KovraBorderBrush"), 1.2));
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  painter.setOpacity(1);
  if (!arc_) return;
  painter.setPen(QPen(ThemeBrushes::Color("KovraAccentBrush"), 1.7, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(*arc_);
}

}  // namespace kovra::gui
