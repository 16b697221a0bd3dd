#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// Draws each repair set of the repair window's list as a card: the snapshot date (monospaced,
// 14 px, semi-bold) in a 200 px column, the milliseconds in a KovraControlAccentBrush pill beside
// it when known, and the row text (monospaced, 12 px, always faint) below; 10/9 px padding, 4 px
// between the lines, 6 px between cards. Only the selected card has a face (KovraSideNavHoverBrush,
// radius 10); a selected or hovered card brightens its date. Colours are looked up at every
// paint, so a theme switch recolours the list at once. Reads RepairSetListModel. UI thread only.
class RepairSetCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kDateColumnWidth = 200;
  static constexpr int kCardGap = 6;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kovra::gui
