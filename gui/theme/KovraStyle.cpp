/*
 * Draws the four arrow indicators of the Fusion style as one chevron icon turned to the wanted
 * direction; other primitives go to the base style unchanged.
 */
#include "gui/theme/KovraStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "gui/icons/IconGeometries.h"

namespace kovra::gui {

// The proxy takes ownership of the Fusion style created here.
KovraStyle::KovraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KovraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  // The icon points down unturned, and positive angles turn clockwise: 90 makes it point left.
  int rotation = 0;
  switch (element) {
    case PE_IndicatorArrowDown: rotation = 0; break;
    case PE_IndicatorArrowUp: rotation = 180; break;
    case PE_IndicatorArrowLeft: rotation = 90; break;
    case PE_IndicatorArrowRight: rotation = -90; break;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
  }
  const QPalette::ColorRole role =
      option->state & State_Enabled ? QPalette::ButtonText : QPalette::PlaceholderText;
  const QRectF box = option->rect;
  // The largest square that fits, at most 14 wide: a 20 by 10 box gives 10.
  const double side = std::min({box.width(), box.height(), 14.0});
  painter->save();
  // Moving the origin to the centre first makes the rotation turn the icon in place.
  painter->translate(box.center());
  painter->rotate(rotation);
  IconGeometries::Paint(*painter, "IconChevronDown", QRectF(-side / 2, -side / 2, side, side),
                        option->palette.color(role));
  painter->restore();
}

}  // namespace kovra::gui
