/*
 * Adjusts Fusion at a few hooks and hands everything else to QProxyStyle. polish prepares a widget
 * before it is shown, and drawPrimitive then runs at each repaint. Arrows take their colour from
 * the option's palette and accent check boxes from ThemeBrushes, so the style keeps no colours of
 * its own.
 */
#include "gui/kit/theme/KovraStyle.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStyleFactory>
#include <QStyleOption>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

// QProxyStyle takes ownership of the Fusion style created here.
KovraStyle::KovraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KovraStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Qt's own combo box delegates paint rows their own way; a delegate set by a window stays.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QAbstractItemDelegate* delegate = combo->itemDelegate();
    // Both classes are private to Qt, so only their names can identify them. A second polish finds
    // the styled delegate and changes nothing.
    if (delegate == nullptr || delegate->inherits("QComboBoxDelegate") ||
        delegate->inherits("QComboMenuDelegate")) {
      // The combo box is the parent, so the delegate is deleted with it.
      combo->setItemDelegate(new QStyledItemDelegate(combo));
    }
  }
}

int KovraStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  // A combo box list drops below the box like a plain list, without a menu panel around it.
  if (hint == SH_ComboBox_Popup) return 0;
  if (hint == SH_ComboBox_PopupFrameStyle) return QFrame::NoFrame;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void KovraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorCheckBox && widget != nullptr &&
      StyleClasses::Has(*widget, QStringLiteral("KovraAccentCheck"))) {
    DrawAccentCheckBox(*option, *painter);
    return;
  }
  // Clockwise degrees from the icon's downward direction: 90 turns it left, -90 right.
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
  // The chevron stays square and at most 14 wide: a 20 by 10 box gives 10.
  const double side = std::min({box.width(), box.height(), 14.0});
  painter->save();
  // The origin moves to the centre first, so the rotation turns the icon in place.
  painter->translate(box.center());
  painter->rotate(rotation);
  IconGeometries::Paint(*painter, "IconChevronDown", QRectF(-side / 2, -side / 2, side, side),
                        option->palette.color(role));
  painter->restore();
}

void KovraStyle::DrawAccentCheckBox(const QStyleOption& option, QPainter& painter) {
  const QColor accent = ThemeBrushes::Color("KovraControlAccentBrush");
  const bool ticked = option.state & State_On;
  // The inset leaves room for the outline, half of which falls outside the path: a 16 pixel box
  // becomes 13.
  const QRectF box = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ticked ? accent : ThemeBrushes::Color("KovraBorderBrush"), 1));
  painter.setBrush(ticked ? accent : ThemeBrushes::Color("KovraSurfaceBrush"));
  painter.drawRoundedRect(box, 3, 3);
  if (ticked) {
    // The accent is a deep blue in the dark theme and a pale one in the light theme: the text
    // colour reads on both.
    QPen tick(ThemeBrushes::Color("KovraTextBrush"), 1.8);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter.setPen(tick);
    // The tick's corners are fractions of the box, so it scales with the indicator.
    const QPointF points[] = {{box.left() + box.width() * 0.22, box.top() + box.height() * 0.52},
                              {box.left() + box.width() * 0.42, box.top() + box.height() * 0.72},
                              {box.left() + box.width() * 0.78, box.top() + box.height() * 0.30}};
    painter.drawPolyline(points, 3);
  }
  painter.restore();
}

}  // namespace kovra::gui
