#pragma once

#include <QObject>
#include <memory>
#include <stop_token>

#include "gui/notes/SnapshotNotesService.h"

class QPlainTextEdit;

namespace kovra::gui {

class SnapshotListItem;

// Shows the primary snapshot's note in the main view's read-only Notes editor. The note is read
// on the thread pool; a newer request, or Cancel, stops the older read and drops its result, so
// the latest request wins. A read that fails shows SnapshotNotesService::FormatReadError in the
// editor. UI thread only; the editor must outlive it.
class NotesPresenter : public QObject {
  Q_OBJECT

 public:
  NotesPresenter(QPlainTextEdit& editor, std::shared_ptr<SnapshotNotesService> notes,
                 QObject* parent = nullptr);

  // The space is trimmed, else the trimmed fallback, else "main"; a blank workspace or no
  // snapshot empties the editor, otherwise that snapshot's note is loaded.
  void UpdateFromSelection(const QString& workspace, const QString& space,
                           const QString& fallbackSpace, const SnapshotListItem* primary);
  void Cancel();
  // Empties the editor (its undo history too) after cancelling any load.
  void Clear();

 signals:
  // The editor shows the result of the latest request.
  void NoteShown();

 private:
  void Show(const QString& text);

  QPlainTextEdit& editor_;
  std::shared_ptr<SnapshotNotesService> notes_;
  std::stop_source stop_;
  std::uint64_t generation_ = 0;
};

}  // namespace kovra::gui
