#include "gui/windows/compareexport/CompareExportProgressSteps.h"

#include <QLabel>
#include <QWidget>
#include <utility>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::gui {

CompareExportProgressSteps::CompareExportProgressSteps(QWidget* owner,
                                                       std::function<void()> onCancelRequested)
    : QObject(owner), owner_(owner), onCancelRequested_(std::move(onCancelRequested)) {}

void CompareExportProgressSteps::Begin(const QString& title) {
  if (current_) throw InvalidOperationError("A progress step is already running.");
  auto* window = new ProgressWindow(owner_);
  if (!title.trimmed().isEmpty()) {
    window->setWindowTitle(title);
    window->TitleText()->setText(title);
  }
  connect(window, &ProgressWindow::CancelRequested, this, [this] {
    if (onCancelRequested_) onCancelRequested_();
  });
  current_ = window;
  window->show();
}

void CompareExportProgressSteps::Append(const QString& text) {
  if (current_) current_->AppendOutput(text);
}

void CompareExportProgressSteps::CompleteSuccess() {
  if (const QPointer<ProgressWindow> window = TakeCurrent()) window->FinishAndClose();
}

void CompareExportProgressSteps::CompleteCancelled() {
  if (const QPointer<ProgressWindow> window = TakeCurrent()) window->CompleteCancelled();
}

void CompareExportProgressSteps::CompleteFailed(const QString& heading) {
  if (const QPointer<ProgressWindow> window = TakeCurrent()) {
    ++failedSteps_;
    window->TitleText()->setText(heading);
    window->FinishForUserClose();
  }
}

void CompareExportProgressSteps::CompleteCurrentAsCancelled() {
  if (current_) CompleteCancelled();
}

void CompareExportProgressSteps::CloseSilently() noexcept {
  try {
    CompleteCurrentAsCancelled();
  } catch (...) {
    // The export window is closing; there is nobody left to tell.
  }
}

QPointer<ProgressWindow> CompareExportProgressSteps::TakeCurrent() {
  QPointer<ProgressWindow> window = std::exchange(current_, nullptr);
  if (window) disconnect(window, &ProgressWindow::CancelRequested, this, nullptr);
  return window;
}

}  // namespace kovra::gui
