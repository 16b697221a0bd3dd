#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// Draws each snapshot of a snapshot list as a card: the local date (monospaced, 14 px, semi
// bold) in a 200 px column, the milliseconds in a pill beside it when known, and the snapshot id
// (monospaced, 12 px) below; 10/9 px padding, 4 px between the lines, 6 px between cards. Only a
// selected card has a face: the primary one KovraSideNavHoverBrush, the secondary one
// KovraSecondarySubtleSelectionBrush. Colours are looked up at every paint, so a theme switch
// recolours the list at once. Reads the model's SnapshotListModel roles. UI thread only.
class SnapshotCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kDateColumnWidth = 200;
  static constexpr int kCardGap = 6;

  explicit SnapshotCardDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kovra::gui
