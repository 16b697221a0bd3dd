/*
 * Paints the closed combo box in two steps, frame and arrow first and then the shortened label.
 * ShownText and paintEvent do the same measurement through TextRect, so they must change together
 * for ShownText to match the screen.
 */
#include "gui/kit/controls/ElidedComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kovra::gui {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
  view()->setTextElideMode(Qt::ElideRight);
}

QString ElidedComboBox::ShownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextRect(option).width());
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Only this local option is shortened; the item's own text stays whole.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextRect(option).width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// An edit field 100 px wide leaves 98 px for text.
QRect ElidedComboBox::TextRect(const QStyleOptionComboBox& option) const {
  // The styles draw the label one pixel in from each side of the edit field.
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
      .adjusted(1, 0, -1, 0);
}

}  // namespace kovra::gui
