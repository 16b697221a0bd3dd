#pragma once

#include <QListView>

namespace kovra::gui {

// The list of the diff results window. The keyboard moves between path rows only (headers and
// "(none)" rows are passed over): the arrows step, Home and End go to the first and last path,
// Page Up and Page Down move a page and land on the nearest path. The context-menu request of
// the mouse (on a path row) or of the keyboard (on the current row) comes out as
// RowMenuRequested with the row and where the menu goes. UI thread only.
class DiffResultListView : public QListView {
  Q_OBJECT

 public:
  explicit DiffResultListView(QWidget* parent = nullptr);

  // Space around the rows that does not scroll with them; the scroll bar stays at the edge.
  void SetRowMargins(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }

 signals:
  void RowMenuRequested(const QModelIndex& index, const QPoint& globalPos);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The first path row from `row` on in `step` direction (+1 or -1), or an invalid index.
  QModelIndex PathRowFrom(int row, int step) const;
};

}  // namespace kovra::gui
