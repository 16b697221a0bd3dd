/*
 * Supplies a splitter with handles that paint their own ground and centre rule.
 */
#include "gui/kit/controls/RuledSplitter.h"

#include <QPainter>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

class RuledHandle : public QSplitterHandle {
 public:
  RuledHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeBrushes::Color("KovraBgBrush"));
    // Integer division puts the rule at x = 2 in a 5 px handle, with two pixels of ground on
    // either side.
    painter.fillRect(QRect(width() / 2, 0, 1, height()), ThemeBrushes::Color("KovraBorderBrush"));
  }
};

}  // namespace

RuledSplitter::RuledSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
  setHandleWidth(kHandleWidth);
  // Dragging a handle can't shrink a pane to nothing.
  setChildrenCollapsible(false);
}

QSplitterHandle* RuledSplitter::createHandle() { return new RuledHandle(orientation(), this); }

}  // namespace kovra::gui
