#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// Draws the selection roles of single rows in lists and trees. A view marks a row by putting
// "KovraPrimary" (the primary item of a selection) or "KovraSecondary" (an item of a secondary
// selection) into the row's kRole data; when such a row is selected it shows
// KovraAccentSoftBrush or KovraSecondarySelectionBrush behind its content, with full text colour,
// whatever the view's own selection colour is. Rows without a role, and unselected rows, look as
// the theme style sheet draws them. Changing the data repaints the row at once. UI thread only.
class SelectionRoleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRole = Qt::UserRole + 0x4B0;

  explicit SelectionRoleItemDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace kovra::gui
