#include "gui/controls/SelectionRoleItemDelegate.h"

#include <QPainter>

#include "gui/theme/ThemeBrushes.h"

namespace kovra::gui {

SelectionRoleItemDelegate::SelectionRoleItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

void SelectionRoleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QString role = index.data(kRole).toString();
  const char* brush = role == QStringLiteral("KovraPrimary")     ? "KovraAccentSoftBrush"
                      : role == QStringLiteral("KovraSecondary") ? "KovraSecondarySelectionBrush"
                                                                 : nullptr;
  if (brush == nullptr || !(option.state & QStyle::State_Selected)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The role's colour fills the row; the content is then drawn as an unselected row in the full
  // text colour, so no selection colour of the view shows through.
  painter->fillRect(option.rect, ThemeBrushes::Color(brush));
  QStyleOptionViewItem content(option);
  content.state &= ~QStyle::State_Selected;
  content.palette.setColor(QPalette::Text, ThemeBrushes::Color("KovraTextBrush"));
  content.backgroundBrush = Qt::NoBrush;
  QStyledItemDelegate::paint(painter, content, index);
}

}  // namespace kovra::gui
