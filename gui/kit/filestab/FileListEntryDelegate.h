#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// Draws a row of the Files tab's file list: the entry's 16 x 16 glyph in the dim text colour,
// its name cut with an ellipsis, and its size right-aligned in the faint text colour, inside
// margins of 10, 6, 10, 6. Colours are looked up on every paint, so rows follow a theme switch.
// UI thread only.
class FileListEntryDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit FileListEntryDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kovra::gui
