#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "gui/read/repository/SnapshotListItem.h"

class QLineEdit;

namespace kovra::gui {

// Turns a text box above a snapshot list into a jump box: 150 ms after the last keystroke the
// typed id, part of an id, time-stamp digits or local date (SnapshotJumpSearch) is looked up on
// the thread pool in the list the host shows, and the newest snapshot that fits is selected
// through `jumpToIndex`; Enter looks up at once, Up and Down step through the list, Escape
// empties the box. The host replaces its list object on every reload rather than changing it: a
// result for a list that is no longer the host's, or for a text that was replaced, is dropped.
// Never reads the repository. UI thread only; the box must outlive the controller or Dispose.
class SnapshotJumpController : public QObject {
  Q_OBJECT

 public:
  using Snapshots = std::shared_ptr<const std::vector<SnapshotListItem>>;
  static constexpr int kDebounceMs = 150;

  // Throws ArgumentNullError naming "box", "getSnapshots", "getCurrentIndex" or "jumpToIndex".
  SnapshotJumpController(QLineEdit* box, std::function<Snapshots()> getSnapshots,
                         std::function<int()> getCurrentIndex, std::function<void(int)> jumpToIndex,
                         QObject* parent = nullptr);
  ~SnapshotJumpController() override;

  // Looks the box's text up at once, replacing a pending lookup.
  void JumpNow();
  // Selects the item `delta` places from the current one, kept inside the list (no current item
  // counts as the first).
  void JumpByDelta(int delta);
  // Drops the pending lookup, if any.
  void CancelPending();
  // CancelPending, then detaches from the box; later calls do nothing.
  void Dispose();

 signals:
  // A lookup ended: the index it jumped to, or -1 (no match, or the list was replaced).
  void LookupFinished(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTextChanged();
  void StartLookup();

  QPointer<QLineEdit> box_;
  std::function<Snapshots()> getSnapshots_;
  std::function<int()> getCurrentIndex_;
  std::function<void(int)> jumpToIndex_;
  QTimer debounce_;
  std::optional<std::stop_source> pending_;
  Snapshots pendingItems_;
  bool disposed_ = false;
};

}  // namespace kovra::gui
