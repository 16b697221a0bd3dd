#include "gui/run/actions/OwnerLeaving.h"

#include <QDialog>
#include <QWidget>

namespace kovra::gui {

void OwnerLeaving::Watch(QWidget* owner, QObject* context, const std::function<void()>& onLeft) {
  if (owner == nullptr) return;
  QObject::connect(owner, &QObject::destroyed, context, [onLeft] { onLeft(); });
  if (auto* dialog = qobject_cast<QDialog*>(owner)) {
    QObject::connect(dialog, &QDialog::finished, context, [onLeft] { onLeft(); });
  }
}

}  // namespace kovra::gui
