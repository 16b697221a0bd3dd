/*
 * Paints a checkable button as a sliding on/off switch. The base button keeps the checked state,
 * and its toggled signal moves progress_ between 0 (off) and 1 (on), either at once or through
 * transition_. Painting derives the knob position and its colors from progress_, not from the
 * checked state, so every change of it asks for a repaint.
 */
#include "gui/kit/autosavestrip/AutosaveSwitch.h"

#include <QPainter>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// Left edges of the 14-pixel knob in the 40-pixel width: 3 off and 23 on leave 3 pixels free at
// either end (23 + 14 = 37).
constexpr double kKnobOffX = 3;
constexpr double kKnobOnX = 23;

QColor Blend(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                          from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

}  // namespace

AutosaveSwitch::AutosaveSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFixedSize(40, 22);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  transition_.setDuration(kTransitionMs);
  connect(&transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
  // From wherever the knob is, so a quick second toggle turns it back mid-way.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    transition_.stop();
    if (!isVisible()) {
      // Nothing to watch yet (settings loaded before the strip shows): straight to the end.
      progress_ = on ? 1.0 : 0.0;
      update();
      return;
    }
    // Toggled back at 0.4, the knob runs from 0.4 to 0 without a jump.
    transition_.setStartValue(progress_);
    transition_.setEndValue(on ? 1.0 : 0.0);
    transition_.start();
  });
}

// Follows the checked state, so it switches at once while the knob still slides.
QColor AutosaveSwitch::ForegroundColor() const {
  return ThemeBrushes::Color(isChecked() ? "KovraSideNavHoverForegroundBrush" : "KovraTextFaintBrush");
}

void AutosaveSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = progress_;
  const QColor faint = ThemeBrushes::Color("KovraTextFaintBrush");
  const QColor accent = ThemeBrushes::Color("KovraControlAccentBrush");
  // Accent at zero alpha, so the blend fades the fill in without shifting its hue.
  QColor clear = accent;
  clear.setAlpha(0);
  // The half-pixel inset keeps the 1-pixel outline inside the widget.
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Blend(faint, accent, t), 1));
  painter.setBrush(Blend(clear, accent, t));
  painter.drawRoundedRect(track, 11, 11);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Blend(faint, ThemeBrushes::Color("KovraTextBrush"), t));
  painter.drawEllipse(QRectF(kKnobOffX + (kKnobOnX - kKnobOffX) * t, (height() - 14) / 2.0, 14, 14));
}

}  // namespace kovra::gui
