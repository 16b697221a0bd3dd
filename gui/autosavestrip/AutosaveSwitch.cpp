#include "gui/autosavestrip/AutosaveSwitch.h"

#include <QPainter>

#include "gui/theme/ThemeBrushes.h"

namespace kovra::gui {

AutosaveSwitch::AutosaveSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFixedSize(40, 22);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QColor AutosaveSwitch::ForegroundColor() const {
  return ThemeBrushes::Color(isChecked() ? "KovraSideNavHoverForegroundBrush" : "KovraTextFaintBrush");
}

void AutosaveSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(ThemeBrushes::Color(on ? "KovraControlAccentBrush" : "KovraTextFaintBrush"), 1));
  painter.setBrush(on ? QBrush(ThemeBrushes::Color("KovraControlAccentBrush")) : QBrush(Qt::NoBrush));
  painter.drawRoundedRect(track, 11, 11);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ThemeBrushes::Color(on ? "KovraTextBrush" : "KovraTextFaintBrush"));
  painter.drawEllipse(QRectF(on ? 23 : 3, (height() - 14) / 2.0, 14, 14));
}

}  // namespace kovra::gui
