#include "gui/kit/snapshotjump/SnapshotJumpController.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "core/common/KovraErrors.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/snapshotjump/SnapshotJumpSearch.h"

namespace kovra::gui {

namespace {

void RequireArgument(bool present, const char* name) {
  if (!present) throw ArgumentNullError(std::string("The jump box needs its ") + name + ".", name);
}

}  // namespace

SnapshotJumpController::SnapshotJumpController(QLineEdit* box, std::function<Snapshots()> getSnapshots,
                                               std::function<int()> getCurrentIndex,
                                               std::function<void(int)> jumpToIndex, QObject* parent)
    : QObject(parent) {
  RequireArgument(box != nullptr, "box");
  RequireArgument(static_cast<bool>(getSnapshots), "getSnapshots");
  RequireArgument(static_cast<bool>(getCurrentIndex), "getCurrentIndex");
  RequireArgument(static_cast<bool>(jumpToIndex), "jumpToIndex");
  box_ = box;
  getSnapshots_ = std::move(getSnapshots);
  getCurrentIndex_ = std::move(getCurrentIndex);
  jumpToIndex_ = std::move(jumpToIndex);
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  connect(&debounce_, &QTimer::timeout, this, [this] { StartLookup(); });
  connect(box, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
  // Before the box itself: Up, Down, Enter and Escape belong to the jump.
  box->installEventFilter(this);
}

SnapshotJumpController::~SnapshotJumpController() { Dispose(); }

void SnapshotJumpController::Dispose() {
  if (disposed_) return;
  CancelPending();
  disposed_ = true;
  if (box_) {
    box_->removeEventFilter(this);
    box_->disconnect(this);
  }
}

void SnapshotJumpController::CancelPending() {
  debounce_.stop();
  if (pending_) {
    pending_->request_stop();
    pending_.reset();
  }
  pendingItems_.reset();
}

void SnapshotJumpController::OnTextChanged() {
  if (disposed_ || !box_) return;
  const Snapshots items = getSnapshots_();
  CancelPending();
  if (box_->text().trimmed().isEmpty() || !items || items->empty()) return;
  pending_.emplace();
  pendingItems_ = items;
  debounce_.start();
}

void SnapshotJumpController::JumpNow() {
  if (disposed_ || !box_) return;
  const Snapshots items = getSnapshots_();
  CancelPending();
  if (box_->text().trimmed().isEmpty() || !items || items->empty()) return;
  pending_.emplace();
  pendingItems_ = items;
  StartLookup();
}

void SnapshotJumpController::StartLookup() {
  if (disposed_ || !box_ || !pending_) return;
  // The list of the keystroke: a reload meanwhile makes the result stale.
  const Snapshots items = pendingItems_;
  const std::stop_token stop = pending_->get_token();
  BackgroundRead::Start(
      this,
      [items, text = box_->text().trimmed(), stop, locale = QLocale()] {
        return SnapshotJumpSearch::FindSnapshotIndex(*items, text, stop, locale);
      },
      [this, items, stop](int index) {
        const bool current = !disposed_ && !stop.stop_requested() && getSnapshots_() == items;
        if (!current || index < 0) {
          emit LookupFinished(-1);
          return;
        }
        try {
          jumpToIndex_(index);
        } catch (...) {
          // The host keeps its list as it was; a jump that fails is no jump.
        }
        emit LookupFinished(index);
      },
      [this](std::exception_ptr) { emit LookupFinished(-1); });
}

void SnapshotJumpController::JumpByDelta(int delta) {
  if (disposed_) return;
  const Snapshots items = getSnapshots_();
  const int count = items ? static_cast<int>(items->size()) : 0;
  if (count == 0) return;
  const int current = std::clamp(getCurrentIndex_(), 0, count - 1);
  jumpToIndex_(std::clamp(current + delta, 0, count - 1));
}

bool SnapshotJumpController::eventFilter(QObject* watched, QEvent* event) {
  if (disposed_ || watched != box_ || event->type() != QEvent::KeyPress) {
    return QObject::eventFilter(watched, event);
  }
  try {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        JumpNow();
        return true;
      case Qt::Key_Escape:
        box_->setText(QString());
        return true;
      case Qt::Key_Up:
        JumpByDelta(-1);
        return true;
      case Qt::Key_Down:
        JumpByDelta(1);
        return true;
      default:
        return false;
    }
  } catch (...) {
    return true;
  }
}

}  // namespace kovra::gui
