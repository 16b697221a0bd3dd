#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

class QLabel;
class QGridLayout;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kovra::gui {

class ProgressWindowBar;

// The non-modal dialog of one command run: a heading ("Running…" until the caller changes it),
// an indeterminate bar, a collapsible output log and Cancel / Close. Output may be appended from
// any thread; a 50 ms timer on the UI thread moves at most 8192 characters per tick into the
// log, which keeps about its newest 10,000 characters at line boundaries and is drawn at most
// every 300 ms, and only while the pane is open, so a chatty child never stalls the window.
// Line breaks are normalised (CR LF, lone CR, LF each end one line; backspace erases within the
// line). A command redraws its progress line through a pipe as one line per state; text handed to
// AppendProgress keeps only the last state of such a line (see there). The window title is
// "Kovra" until the caller names its operation. Closing an unfinished dialog is refused and
// turned into one cancel request. Everything
// but AppendOutput, CloseSafely and FinishAndClose runs on the UI thread. Opening and
// every activation put the focus on "Details", never on Cancel, so a stray Space or Enter does not
// cancel the run.
class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDrainBudget = 8192;
  static constexpr int kLogLimit = 10000;

  explicit ProgressWindow(QWidget* owner = nullptr);

  QLabel* TitleText() const { return titleText_; }
  // Any thread. Empty text is ignored; text without a line break gets one.
  void AppendOutput(const QString& text);
  // Any thread. As AppendOutput, for a command's progress stream (its standard error), where one
  // progress line is redrawn as a new line per state: a completed line whose label (its text up
  // to the first digit, the whole line when it has none; it must hold a letter) equals the label
  // of the progress line just before it replaces that line. "GC... scanning  done 1" followed by
  // "GC... scanning  done 2" leaves the second alone; a line of another label, or any line of
  // AppendOutput, in between keeps both.
  void AppendProgress(const QString& text);
  // Any thread: marks the run finished and closes the dialog.
  void FinishAndClose();
  // While `waiting`, the heading says "Waiting for the previous command to stop…"; then
  // "Running…" again. A requested cancel keeps its "Cancelling…".
  void ShowWaiting(bool waiting);
  // The run is being cancelled from elsewhere (its window's own Cancel): the heading says
  // "Cancelling…" and Cancel is off, as after a press of it; CancelRequested follows once.
  void RequestCancel();
  // Heading "Canceled", then FinishForUserClose.
  void CompleteCancelled();
  // The run is over; the dialog stays open with a full bar and Close for the user.
  void FinishForUserClose();
  // Any thread; closes at once on the UI thread, else posts the close to it. Callers that close
  // a running dialog mark it finished first (FinishAndClose), else the close is refused.
  void CloseSafely();

  // Closes the finished dialogs among `owner`'s children: what they show belongs to a context
  // that is gone (another working folder). Running ones stay.
  static void CloseFinished(QWidget& owner);

  bool IsFinished() const { return finished_; }
  bool DetailsOpen() const { return detailsOpen_; }
  // The collected log, drawn or not.
  const QString& Log() const { return log_; }
  QString ShownLog() const;
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* CloseButton() const { return closeButton_; }
  QToolButton* DetailsButton() const { return detailsButton_; }
  // One timer tick, for tests that step the flush themselves.
  void FlushForTest(bool force) { Flush(force); }

 signals:
  // At most once, on the UI thread: Cancel was pressed or the unfinished window asked to close.
  void CancelRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ExpandDetails();
  void CollapseDetails();
  void Flush(bool force);
  bool DrainPendingToLog(bool force);
  void RenderLogToUi(bool force);
  void Enqueue(const QString& text, bool progress);
  struct Chunk;
  void AppendChunkNormalized(const Chunk& chunk, qsizetype start, qsizetype count);
  // The progress line from lineStart_ to the end of the log is complete: replaces the progress
  // line before it when both are states of one, and appends the line feed.
  void EndProgressLine();
  void EndPlainLine();
  void TrimIfNeeded();
  // Posted, so that it wins over whatever the window system focuses on opening or activation.
  void PostFocusDetails();

  // A piece of output and whether it is progress-stream text.
  struct Chunk {
    QString Text;
    bool Progress = false;
  };

  std::mutex pendingLock_;
  std::deque<Chunk> pending_;
  Chunk current_;
  qsizetype currentOffset_ = 0;
  bool hasCurrent_ = false;

  QString log_;
  qsizetype lineStart_ = 0;
  // The start in the log of the progress line completed last, when it is the last line; -1 when
  // another line followed it or the trim took it.
  qsizetype progressLineStart_ = -1;
  QString progressLabel_;
  bool pendingCarriageReturn_ = false;
  bool logDirty_ = false;
  bool renderPending_ = false;
  std::optional<QDateTime> lastRender_;
  bool detailsOpen_ = false;
  bool cancelRequested_ = false;
  std::atomic<bool> finished_ = false;

  QTimer flushTimer_;
  QGridLayout* rootGrid_;
  QLabel* titleText_;
  ProgressWindowBar* progress_;
  QToolButton* detailsButton_;
  QWidget* detailsFrame_;
  QPlainTextEdit* logText_;
  QPushButton* cancelButton_;
  QPushButton* closeButton_;
};

}  // namespace kovra::gui
