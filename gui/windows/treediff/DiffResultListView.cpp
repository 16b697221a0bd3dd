/*
 * Adapts list navigation and context menus to a list in which some rows cannot be selected. The
 * selectable flag of the model decides where the cursor may land, so the view needs no knowledge
 * of row kinds. Both cursor movement and paging end in PathRowFrom, which scans past the other
 * rows.
 */
#include "gui/windows/treediff/DiffResultListView.h"

#include <QContextMenuEvent>

namespace kovra::gui {

DiffResultListView::DiffResultListView(QWidget* parent) : QListView(parent) {}

QModelIndex DiffResultListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (model() == nullptr) return {};
  const QModelIndex current = currentIndex();
  const int rows = model()->rowCount(rootIndex());
  QModelIndex target;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      // Without a current row, moving up starts at the last row and moving down at the first.
      target = PathRowFrom(current.isValid() ? current.row() - 1 : rows - 1, -1);
      break;
    case MoveDown:
    case MoveNext:
      target = PathRowFrom(current.isValid() ? current.row() + 1 : 0, +1);
      break;
    case MoveHome:
      target = PathRowFrom(0, +1);
      break;
    case MoveEnd:
      target = PathRowFrom(rows - 1, -1);
      break;
    case MovePageUp:
    case MovePageDown: {
      const QModelIndex paged = QListView::moveCursor(action, modifiers);
      const int step = action == MovePageUp ? -1 : +1;
      // When the base class finds no page target, the scan starts at the end of the list that the
      // key moves towards.
      const int from = paged.isValid() ? paged.row() : (step > 0 ? rows - 1 : 0);
      target = PathRowFrom(from, step);
      // If paging down lands on a closing "(none)" row, nothing selectable follows, so the scan
      // turns back to the last path before it.
      if (!target.isValid()) target = PathRowFrom(from, -step);
      break;
    }
    default:
      target = QListView::moveCursor(action, modifiers);
      break;
  }
  // At either end the current row stays.
  return target.isValid() ? target : current;
}

void DiffResultListView::contextMenuEvent(QContextMenuEvent* event) {
  const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
  // A keyboard request has no meaningful pointer position, so the current row is used and the menu
  // opens at the middle of that row.
  const QModelIndex index = byMouse ? indexAt(event->pos()) : currentIndex();
  if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsSelectable)) return;
  // Makes the clicked row current before the signal, so listeners that read the current index see
  // the same row.
  setCurrentIndex(index);
  event->accept();
  emit RowMenuRequested(index, byMouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(index).center()));
}

QModelIndex DiffResultListView::PathRowFrom(int row, int step) const {
  const int rows = model()->rowCount(rootIndex());
  // The bounds are tested first, so a start of -1 or of the row count, as an arrow key at either
  // end gives, yields an invalid index.
  for (; row >= 0 && row < rows; row += step) {
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    if (index.flags().testFlag(Qt::ItemIsSelectable)) return index;
  }
  return {};
}

}  // namespace kovra::gui
