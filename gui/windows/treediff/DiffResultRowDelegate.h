#pragma once

#include <QStyledItemDelegate>

namespace kovra::gui {

// Draws the rows of the diff results list (DiffResultListModel roles, through its filter):
// - a header: the section title (Font.Ui 15 px, weight 600, KovraTextBrush) with its count in a
//   pill beside it (Font.Ui 10 px, weight 600, KovraDiffBadge brushes, 9/3 px padding), then 8 px,
//   a 1 px rule (KovraBorderBrush at 0.75) and 8 px; 18 px above every section but the first;
// - a path: the path in Font.Mono 13 px, KovraTextFaintBrush at 0.95, 16 px in from a 6 px
//   padded row with radius 6, cut with "…" when wider than the row; under the pointer, selected
//   or current in the focused list the row's face is KovraSideNavHoverBrush and its text
//   KovraTextBrush; 4 px between rows;
// - "(none)" in the path font and colour, 16 px in.
// Colours are looked up at every paint, so a theme switch recolours the list at once. Heights
// are fixed per kind and font, so laying out many rows costs no text measuring. UI thread only.
class DiffResultRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit DiffResultRowDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The text a path row of `rowWidth` pixels shows: the path, or its form cut with "…".
  QString ShownText(const QModelIndex& index, int rowWidth) const;

 private:
  void PaintHeader(QPainter& painter, const QRect& rect, const QModelIndex& index) const;
  void PaintPath(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void PaintNone(QPainter& painter, const QRect& rect) const;

  QFont titleFont_;
  QFont badgeFont_;
  QFont pathFont_;
  int titleLine_;
  int badgeHeight_;
  int pathHeight_;
};

}  // namespace kovra::gui
