#include "gui/shell/launch/ComparisonWindowOpener.h"

#include <QDialog>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/UserMessages.h"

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

void ComparisonWindowOpener::OpenAgainstWorkingCopy(
    QWidget* owner, const QString& title, const QString& workspaceRoot, const QString& space,
    const QString& snapshotId, const QString& relativePath, const CompareStatusCallback& status,
    const std::function<void(QWidget*, const WorkingCopyCompareTarget&)>& open) {
  const QPointer<QWidget> guard(owner);
  const auto clearStatus = [&status] {
    if (status) status(QString());
  };
  try {
    QString refusal;
    const auto target = WorkingCopyCompareTarget::TryCheck(workspaceRoot, space, snapshotId, relativePath, refusal);
    clearStatus();
    if (!target) {
      ShowMessage(guard, title, refusal, QString(), MessageWindowIcon::Info);
      return;
    }
    open(guard, *target);
  } catch (...) {
    clearStatus();
    ShowMessage(guard, title, UserMessages::ErrorMessageText(std::current_exception()),
                UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

}  // namespace kovra::gui
