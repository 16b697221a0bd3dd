#include "gui/shell/launch/ComparisonWindowOpener.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "gui/kit/dialogs/MessageWindow.h"

namespace kovra::gui {

void ComparisonWindowOpener::Show(QDialog* window, QWidget* ownerWindow) {
  // A window that set its own size keeps it; the others take the size their content asks for.
  if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  QRect area;
  if (ownerWindow != nullptr) {
    area = ownerWindow->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isValid()) window->move(area.center() - window->rect().center());
  // Modal to the whole program, as a dialog of its owner, without a nested event loop: the caller
  // returns at once and the window lives on by itself.
  if (ownerWindow != nullptr && window->windowModality() == Qt::NonModal) {
    window->setWindowModality(Qt::ApplicationModal);
  }
  window->show();
}

void ComparisonWindowOpener::ShowMessage(QWidget* owner, const QString& title, const QString& message,
                                         const QString& details, MessageWindowIcon icon) {
  if (owner == nullptr) return;
  MessageWindowOptions options;
  options.Title = title.trimmed().isEmpty() ? QStringLiteral("Message") : title;
  options.Message = message;
  options.Details = details;
  options.Icon = icon;
  MessageWindow::ShowInternal(owner->window(), options);
}

}  // namespace kovra::gui
