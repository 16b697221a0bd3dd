#pragma once

#include <QObject>
#include <memory>

#include "gui/common/AsyncCtsGuard.h"
#include "gui/read/notes/SnapshotNotesService.h"

class QPlainTextEdit;

namespace kovra::gui {

class SnapshotListItem;

// Shows the primary snapshot's note in a read-only Notes editor. The note is read
// on the thread pool under a run-latest guard: a newer request, or Cancel, stops the older read
// and drops its result (its failure too), so the latest request wins. A read that fails shows
// SnapshotNotesService::FormatReadError in the editor. The editor's selection colours are fixed
// (dark navy behind light grey) in every theme. UI thread only; the editor must outlive it.
class NotesPresenter : public QObject {
  Q_OBJECT

 public:
  // Throws ArgumentError naming "service" when `notes` is missing.
  NotesPresenter(QPlainTextEdit& editor, std::shared_ptr<SnapshotNotesService> notes,
                 QObject* parent = nullptr);

  // No snapshot or a blank workspace: cancels any load and empties the editor. Otherwise loads
  // the snapshot's note from ResolveSpace(space, fallbackSpace).
  void UpdateFromSelection(const QString& workspace, const QString& space,
                           const QString& fallbackSpace, const SnapshotListItem* primary);
  // Drops the pending load, if any; the editor keeps its text.
  void Cancel();
  // Cancel, then an empty editor (caret at the start, no undo history).
  void Clear();

  // The space trimmed when not blank, else the fallback trimmed when not blank, else "main".
  static QString ResolveSpace(const QString& space, const QString& fallbackSpace);

 signals:
  // The editor shows the result of the latest request.
  void NoteShown();

 private:
  void ApplyEditorSelectionPalette();
  void Show(const QString& text);

  QPlainTextEdit& editor_;
  std::shared_ptr<SnapshotNotesService> notes_;
  AsyncCtsGuard guard_;
};

}  // namespace kovra::gui
