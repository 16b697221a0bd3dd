/*
 * Replaces QLabel's painting: the style draws the widget's background, then the text is cut afresh
 * for the current width, so a resize needs no stored state.
 */
#include "gui/controls/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kovra::gui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Ignored takes the text's width out of the layout's reckoning, so a long text cannot widen its
  // column.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QString ElidedLabel::ShownText() const {
  const QRect area = contentsRect();
  return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, ShownText());
}

}  // namespace kovra::gui
