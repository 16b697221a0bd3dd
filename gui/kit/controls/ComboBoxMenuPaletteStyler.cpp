#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QTimer>

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

void PaintBackground(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Base, color);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

// Paints the pop-up window and every frame, panel and scroll area in it, leaving out the widgets
// placed in the list's rows (children of the list's viewport).
void Apply(QComboBox& comboBox) {
  QAbstractItemView* list = comboBox.view();
  QWidget* popup = list ? list->window() : nullptr;
  if (popup == nullptr || popup == comboBox.window()) return;
  const QColor face = ThemeBrushes::Color("KovraHeaderActiveBrush");
  if (!face.isValid()) return;
  PaintBackground(*popup, face);
  if (auto* frame = qobject_cast<QFrame*>(popup)) frame->setLineWidth(0);
  QWidget* rows = list->viewport();
  for (QWidget* child : popup->findChildren<QWidget*>()) {
    // isAncestorOf holds for the viewport itself, which is painted.
    if (child != rows && rows->isAncestorOf(child)) continue;
    if (qobject_cast<QFrame*>(child) || qobject_cast<QAbstractScrollArea*>(child) ||
        child == rows) {
      PaintBackground(*child, face);
    }
  }
  popup->update();
}

// Lives as a child of the combo box and watches its pop-up window.
class PopupWatcher : public QObject {
 public:
  explicit PopupWatcher(QComboBox& comboBox) : QObject(&comboBox), comboBox_(&comboBox) {
    // The pop-up exists once the list does; asking for the list creates both.
    comboBox.view()->window()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // After Qt has finished showing the pop-up, so nothing it does on opening paints over us.
      QTimer::singleShot(0, this, [combo = comboBox_] {
        if (combo) Apply(*combo);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QComboBox> comboBox_;
};

}  // namespace

void ComboBoxMenuPaletteStyler::Attach(QComboBox& comboBox) { new PopupWatcher(comboBox); }

}  // namespace kovra::gui
