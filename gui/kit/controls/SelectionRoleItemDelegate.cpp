/*
 * Paints selected rows that carry a role by hand and passes the others to the base delegate. The
 * style is still asked where icon and text belong, so role rows line up with ordinary ones, while
 * the colours are looked up by brush key at each paint.
 */
#include "gui/kit/controls/SelectionRoleItemDelegate.h"

#include <QApplication>
#include <QPainter>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

// The copied struct holds bare pointers, so a caller's own keys must outlive the delegate, as
// string literals do.
SelectionRoleItemDelegate::SelectionRoleItemDelegate(QObject* parent, SelectionRoleBrushes brushes)
    : QStyledItemDelegate(parent), brushes_(brushes) {}

void SelectionRoleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QString role = index.data(kRole).toString();
  const bool primary = role == QStringLiteral("KovraPrimary");
  // A row without role data yields an empty string and takes this path too.
  if ((!primary && role != QStringLiteral("KovraSecondary")) || !(option.state & QStyle::State_Selected)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row is drawn here rather than by the style: the style sheet's item colours would replace
  // the role's text colour, and its hover and selection faces would cover the role's background.
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  // Hover, focus and selection are cleared before the geometry queries, so the rectangles are
  // those of a plain row.
  item.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QRect iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  // The view uses one painter for many rows, so font and pen must not leak into the next.
  painter->save();
  painter->fillRect(option.rect,
                    ThemeBrushes::Color(primary ? brushes_.PrimaryBackground : brushes_.SecondaryBackground));
  if (!item.icon.isNull()) item.icon.paint(painter, iconRect, item.decorationAlignment);
  painter->setFont(item.font);
  painter->setPen(ThemeBrushes::Color(primary ? brushes_.PrimaryForeground : brushes_.SecondaryForeground));
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(item.font).elidedText(item.text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

}  // namespace kovra::gui
