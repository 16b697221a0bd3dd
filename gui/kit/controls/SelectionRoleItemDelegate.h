#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// The theme brush keys a SelectionRoleItemDelegate paints the two roles' rows with.
struct SelectionRoleBrushes {
  const char* PrimaryBackground = "KovraAccentSoftBrush";
  const char* PrimaryForeground = "KovraTextBrush";
  const char* SecondaryBackground = "KovraSecondarySelectionBrush";
  const char* SecondaryForeground = "KovraTextBrush";
};

// Draws the selection roles of single rows in lists and trees. A view marks a row by putting
// "KovraPrimary" (the primary item of a selection) or "KovraSecondary" (an item of a secondary
// selection) into the row's kRole data; when such a row is selected it shows the role's background
// behind its content and its text in the role's colour, whatever the view's own selection colour
// is, also under the pointer. The colours are theme brush keys: by default KovraAccentSoftBrush and
// KovraSecondarySelectionBrush with full text colour; a view can pass its own. Rows without a
// role, and unselected rows, look as the theme style sheet draws them. Changing the data repaints
// the row at once. UI thread only.
class SelectionRoleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRole = Qt::UserRole + 0x4B0;

  explicit SelectionRoleItemDelegate(QObject* parent = nullptr,
                                     SelectionRoleBrushes brushes = SelectionRoleBrushes());

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  SelectionRoleBrushes brushes_;
};

}  // namespace kovra::gui
