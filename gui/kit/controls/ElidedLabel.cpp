/*
 * Draws a label's text itself, shortened to the contents rectangle, and reports size hints that
 * don't depend on the text's width.
 */
#include "gui/kit/controls/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kovra::gui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Under Ignored, layouts disregard the hint's width, so a preferred width takes effect only once
  // another horizontal policy is set.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
  return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::SetPreferredWidth(int width) {
  preferredWidth_ = std::max(0, width);
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  // At least one line of the font, even when the text is empty.
  return QSize(preferredWidth_, std::max(QLabel::sizeHint().height(), fontMetrics().height()));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // QLabel's own painting is bypassed, so the style sheet's background and border must be drawn
  // here.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                        ShownText(), foregroundRole());
}

}  // namespace kovra::gui
