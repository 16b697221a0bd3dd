#include "gui/kit/dialogs/ProgressWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/kit/dialogs/ProgressLineLabel.h"
#include "gui/kit/dialogs/ProgressWindowBar.h"
#include "gui/kit/theme/AppFonts.h"

namespace kovra::gui {

namespace {

constexpr int kProgressWindowWidth = 560;
constexpr int kHeight = 160;
constexpr int kExpandedHeight = 420;
constexpr qint64 kRenderIntervalMs = 300;

}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Kovra"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  rootGrid_ = new QGridLayout(this);
  rootGrid_->setContentsMargins(16, 16, 16, 16);
  rootGrid_->setVerticalSpacing(10);

  titleText_ = new QLabel(QStringLiteral("Running…"), this);
  titleText_->setObjectName(QStringLiteral("TitleText"));
  titleText_->setFont(AppFonts::Sized(AppFonts::Ui(), 16, 600));
  titleText_->setContentsMargins(4, 0, 4, 0);
  rootGrid_->addWidget(titleText_, 0, 0);

  progress_ = new ProgressWindowBar(this);
  progress_->setObjectName(QStringLiteral("Progress"));
  progress_->setRange(0, 0);
  progress_->setFixedHeight(1);
  progress_->setMinimumWidth(0);
  rootGrid_->addWidget(progress_, 1, 0);

  detailsButton_ = new QToolButton(this);
  detailsButton_->setObjectName(QStringLiteral("DetailsButton"));
  detailsButton_->setText(QStringLiteral("Details"));
  detailsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  detailsButton_->setArrowType(Qt::DownArrow);
  detailsButton_->setAutoRaise(true);
  detailsButton_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  connect(detailsButton_, &QToolButton::clicked, this,
          [this] { detailsOpen_ ? CollapseDetails() : ExpandDetails(); });
  rootGrid_->addWidget(detailsButton_, 2, 0, Qt::AlignLeft);

  detailsFrame_ = new QFrame(this);
  detailsFrame_->setObjectName(QStringLiteral("DetailsFrame"));
  detailsFrame_->setMinimumHeight(260);
  auto* frameLayout = new QVBoxLayout(detailsFrame_);
  frameLayout->setContentsMargins(8, 8, 8, 8);
  logText_ = new QPlainTextEdit(detailsFrame_);
  logText_->setObjectName(QStringLiteral("LogText"));
  logText_->setReadOnly(true);
  logText_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logText_->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  frameLayout->addWidget(logText_);
  detailsFrame_->hide();
  rootGrid_->addWidget(detailsFrame_, 3, 0);

  auto* footer = new QHBoxLayout();
  footer->setSpacing(10);
  footer->setContentsMargins(4, 0, 4, 0);
  footer->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  closeButton_ = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* button : {cancelButton_, closeButton_}) {
    button->setProperty("class", QStringLiteral("ProgressWindowFooterButton"));
    button->setFixedWidth(120);
    button->setAutoDefault(false);
    footer->addWidget(button);
  }
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  closeButton_->setObjectName(QStringLiteral("CloseButton"));
  closeButton_->hide();
  rootGrid_->addLayout(footer, 4, 0);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { RequestCancel(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] {
    Flush(true);
    finished_ = true;
    CloseSafely();
  });

  setMinimumSize(kProgressWindowWidth, kHeight);
  setFixedSize(kProgressWindowWidth, kHeight);
  connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(false); });
  flushTimer_.start(50);
}

void ProgressWindow::AppendOutput(const QString& text) { Enqueue(text, false); }

void ProgressWindow::AppendProgress(const QString& text) { Enqueue(text, true); }

void ProgressWindow::Enqueue(const QString& text, bool progress) {
  if (text.isEmpty()) return;
  const bool hasBreak = text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
  std::lock_guard guard(pendingLock_);
  pending_.push_back({hasBreak ? text : text + QLatin1Char('\n'), progress});
}

void ProgressWindow::FinishAndClose() {
  finished_ = true;
  CloseSafely();
}

void ProgressWindow::ShowWaiting(bool waiting) {
  if (cancelRequested_ || finished_) return;
  titleText_->setText(waiting ? QStringLiteral("Waiting for the previous command to stop…") : QStringLiteral("Running…"));
}

void ProgressWindow::CompleteCancelled() {
  titleText_->setText(QStringLiteral("Canceled"));
  FinishForUserClose();
}

void ProgressWindow::FinishForUserClose() {
  progress_->setRange(0, 100);
  progress_->setValue(100);
  cancelButton_->setEnabled(false);
  cancelButton_->hide();
  closeButton_->show();
  closeButton_->setEnabled(true);
  finished_ = true;
  Flush(true);
}

void ProgressWindow::CloseSafely() {
  if (QThread::currentThread() == thread()) {
    close();
    return;
  }
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void ProgressWindow::CloseFinished(QWidget& owner) {
  for (ProgressWindow* dialog : owner.findChildren<ProgressWindow*>()) {
    if (dialog->IsFinished()) dialog->close();
  }
}

QString ProgressWindow::ShownLog() const { return logText_->toPlainText(); }

void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (!finished_) {
    event->ignore();
    RequestCancel();
    return;
  }
  flushTimer_.stop();
  QDialog::closeEvent(event);
}

void ProgressWindow::reject() {
  // Escape follows the same rule as the close box.
  if (!finished_) {
    RequestCancel();
    return;
  }
  QDialog::reject();
}

void ProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  PostFocusDetails();
}

bool ProgressWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) PostFocusDetails();
  return QDialog::event(event);
}

void ProgressWindow::PostFocusDetails() {
  QTimer::singleShot(0, this, [this] { detailsButton_->setFocus(Qt::OtherFocusReason); });
}

void ProgressWindow::RequestCancel() {
  if (cancelRequested_ || finished_) return;
  cancelRequested_ = true;
  titleText_->setText(QStringLiteral("Cancelling…"));
  cancelButton_->setEnabled(false);
  emit CancelRequested();
}

void ProgressWindow::ExpandDetails() {
  detailsOpen_ = true;
  detailsFrame_->show();
  detailsButton_->setArrowType(Qt::UpArrow);
  rootGrid_->setRowStretch(3, 1);
  const int height = std::max(kExpandedHeight, this->height());
  setMinimumSize(kProgressWindowWidth, height);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(width(), height);
  Flush(true);
}

void ProgressWindow::CollapseDetails() {
  if (isMaximized() || isMinimized()) showNormal();
  detailsOpen_ = false;
  detailsFrame_->hide();
  detailsButton_->setArrowType(Qt::DownArrow);
  rootGrid_->setRowStretch(3, 0);
  setMinimumSize(kProgressWindowWidth, kHeight);
  setFixedSize(kProgressWindowWidth, kHeight);
}

void ProgressWindow::Flush(bool force) {
  if (DrainPendingToLog(force)) logDirty_ = true;
  if (detailsOpen_ && (force || logDirty_ || renderPending_)) RenderLogToUi(force);
}

bool ProgressWindow::DrainPendingToLog(bool force) {
  bool appended = false;
  qsizetype taken = 0;
  while (true) {
    if (!force && taken >= kDrainBudget) break;
    if (!hasCurrent_) {
      std::lock_guard guard(pendingLock_);
      if (pending_.empty()) break;
      current_ = std::move(pending_.front());
      pending_.pop_front();
      currentOffset_ = 0;
      hasCurrent_ = true;
    }
    const qsizetype length = current_.Text.size();
    if (length > 0 && currentOffset_ < length) {
      const qsizetype remaining = length - currentOffset_;
      const qsizetype take = force ? remaining : std::min(remaining, kDrainBudget - taken);
      if (take <= 0) break;
      AppendChunkNormalized(current_, currentOffset_, take);
      currentOffset_ += take;
      taken += take;
      appended = true;
      if (currentOffset_ < length) continue;
    }
    hasCurrent_ = false;
    current_ = {};
    currentOffset_ = 0;
  }
  return appended;
}

void ProgressWindow::AppendChunkNormalized(const Chunk& chunk, qsizetype start, qsizetype count) {
  const QString& text = chunk.Text;
  const qsizetype end = std::min(start + count, text.size());
  for (qsizetype i = start; i < end; ++i) {
    const QChar c = text[i];
    if (pendingCarriageReturn_) {
      pendingCarriageReturn_ = false;
      if (c == QLatin1Char('\n')) continue;
    }
    if (c == QLatin1Char('\r')) {
      chunk.Progress ? EndProgressLine() : EndPlainLine();
      if (i + 1 < end && text[i + 1] == QLatin1Char('\n')) {
        ++i;
      } else if (i + 1 == end) {
        pendingCarriageReturn_ = true;
      }
    } else if (c == QLatin1Char('\n')) {
      chunk.Progress ? EndProgressLine() : EndPlainLine();
    } else if (c == QChar(0x08)) {
      if (log_.size() > lineStart_) log_.chop(1);
    } else {
      log_.append(c);
    }
  }
  TrimIfNeeded();
}

void ProgressWindow::EndProgressLine() {
  const QStringView label = ProgressLineLabel::Of(QStringView(log_).mid(lineStart_));
  if (label.isEmpty()) {
    EndPlainLine();
    return;
  }
  if (progressLineStart_ >= 0 && label == progressLabel_) {
    // The line before is an earlier state of this one: it goes, this one takes its place.
    log_.remove(progressLineStart_, lineStart_ - progressLineStart_);
    lineStart_ = progressLineStart_;
  } else {
    progressLabel_ = label.toString();
  }
  progressLineStart_ = lineStart_;
  log_.append(QLatin1Char('\n'));
  lineStart_ = log_.size();
}

void ProgressWindow::EndPlainLine() {
  progressLineStart_ = -1;
  log_.append(QLatin1Char('\n'));
  lineStart_ = log_.size();
}

void ProgressWindow::TrimIfNeeded() {
  if (log_.size() <= kLogLimit) return;
  const qsizetype excess = log_.size() - kLogLimit;
  const qsizetype probe = std::min(log_.size(), excess + 1024);
  const qsizetype lastBreak = log_.lastIndexOf(QLatin1Char('\n'), probe - 1);
  const qsizetype removed = lastBreak >= 0 ? lastBreak + 1 : excess + 1;
  log_.remove(0, removed);
  lineStart_ = std::max<qsizetype>(0, lineStart_ - removed);
  progressLineStart_ = progressLineStart_ >= removed ? progressLineStart_ - removed : -1;
}

void ProgressWindow::RenderLogToUi(bool force) {
  if (!detailsOpen_ || (!force && !logDirty_ && !renderPending_)) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (!force && lastRender_ && lastRender_->msecsTo(now) < kRenderIntervalMs) {
    renderPending_ = true;
    return;
  }
  logText_->setPlainText(log_);
  lastRender_ = now;
  logDirty_ = false;
  renderPending_ = false;
  logText_->verticalScrollBar()->setValue(logText_->verticalScrollBar()->maximum());
  logText_->horizontalScrollBar()->setValue(0);
}

}  // namespace kovra::gui
