#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "gui/kit/dialogs/ProgressWindow.h"

class QWidget;

namespace kovra::gui {

// The progress steps of a compare export: each piece of work (one extraction, one copy from the
// working folder) gets a progress window of its own, owned by the export window, that is opened,
// fed with output and completed as succeeded (closed at once), cancelled or failed (left open
// with its output for the user to close). At most one step is open at a time; a completion
// detaches the step's window first, so output or a Cancel that arrives later reaches nothing.
// The step windows are children of the owner and live as long as it does (a closed one is only
// hidden), so a step's output stays readable. UI thread only.
class CompareExportProgressSteps : public QObject {
  Q_OBJECT

 public:
  // `onCancelRequested` runs when the open step's window asks to cancel (its Cancel button, or
  // an attempt to close it while unfinished).
  CompareExportProgressSteps(QWidget* owner, std::function<void()> onCancelRequested);

  // Opens a step with `title` as its heading (kept as "Running…" when blank). Throws
  // InvalidOperationError "A progress step is already running." while a step is open.
  void Begin(const QString& title);
  // Appends to the open step; nothing without one.
  void Append(const QString& text);
  void CompleteSuccess();
  // Heading "Canceled"; the window stays open.
  void CompleteCancelled();
  // Heading `heading`; the window stays open with the step's output.
  void CompleteFailed(const QString& heading);
  // CompleteCancelled when a step is open, else nothing.
  void CompleteCurrentAsCancelled();
  // The same, for a closing export window: never throws.
  void CloseSilently() noexcept;

  bool HasOpenStep() const { return !current_.isNull(); }
  // How many steps were completed as failed so far: a run tells by it whether its failure was
  // already shown in a step window.
  int FailedSteps() const { return failedSteps_; }
  // The open step's window, or null.
  ProgressWindow* Current() const { return current_.data(); }

 private:
  // Takes the open step's window and detaches it from the run.
  QPointer<ProgressWindow> TakeCurrent();

  QPointer<QWidget> owner_;
  std::function<void()> onCancelRequested_;
  QPointer<ProgressWindow> current_;
  int failedSteps_ = 0;
};

}  // namespace kovra::gui
