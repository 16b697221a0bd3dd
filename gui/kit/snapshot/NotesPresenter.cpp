#include "gui/kit/snapshot/NotesPresenter.h"

#include <QPlainTextEdit>

#include "gui/common/BackgroundRead.h"
#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

NotesPresenter::NotesPresenter(QPlainTextEdit& editor, std::shared_ptr<SnapshotNotesService> notes,
                               QObject* parent)
    : QObject(parent), editor_(editor), notes_(std::move(notes)) {
  if (!notes_) throw ArgumentNullError("The notes service is missing.", "service");
  ApplyEditorSelectionPalette();
}

void NotesPresenter::ApplyEditorSelectionPalette() {
  // The editor's own sheet wins over the theme's, so a theme change leaves these colours alone.
  editor_.setStyleSheet(
      QStringLiteral("selection-background-color: #0D1630; selection-color: #E6E8EB;"));
}

QString NotesPresenter::ResolveSpace(const QString& space, const QString& fallbackSpace) {
  if (!space.trimmed().isEmpty()) return space.trimmed();
  if (!fallbackSpace.trimmed().isEmpty()) return fallbackSpace.trimmed();
  return QStringLiteral("main");
}

void NotesPresenter::Cancel() { guard_.Cancel(); }

void NotesPresenter::Clear() {
  Cancel();
  Show(QString());
}

void NotesPresenter::Show(const QString& text) {
  // setPlainText also empties the undo history and puts the caret at the start.
  editor_.setPlainText(text);
  emit NoteShown();
}

void NotesPresenter::UpdateFromSelection(const QString& workspace, const QString& space,
                                         const QString& fallbackSpace,
                                         const SnapshotListItem* primary) {
  if (workspace.trimmed().isEmpty() || primary == nullptr) {
    Clear();
    return;
  }
  guard_.RunLatest([&](std::stop_token token) {
    BackgroundRead::Start(
        this,
        [notes = notes_, workspace = workspace.trimmed().toStdString(),
         space = ResolveSpace(space, fallbackSpace).toStdString(), id = primary->SnapshotId(),
         token] { return notes->LoadNoteText(workspace, space, id, token); },
        [this, token](SnapshotNoteLoadResult result) {
          if (!token.stop_requested()) Show(result.Text);
        },
        [this, token](std::exception_ptr error) {
          if (token.stop_requested()) return;
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& failure) {
            Show(SnapshotNotesService::FormatReadError(failure));
          } catch (...) {
          }
        });
  });
}

}  // namespace kovra::gui
