#include "gui/mainview/NotesPresenter.h"

#include <QPlainTextEdit>

#include "gui/common/BackgroundRead.h"
#include "gui/repository/SnapshotListItem.h"

namespace kovra::gui {

NotesPresenter::NotesPresenter(QPlainTextEdit& editor, std::shared_ptr<SnapshotNotesService> notes,
                               QObject* parent)
    : QObject(parent), editor_(editor), notes_(std::move(notes)) {}

void NotesPresenter::Cancel() {
  ++generation_;
  stop_.request_stop();
  stop_ = std::stop_source();
}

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
  Cancel();
  QString chosen = space.trimmed();
  if (chosen.isEmpty()) chosen = fallbackSpace.trimmed();
  if (chosen.isEmpty()) chosen = QStringLiteral("main");
  if (workspace.trimmed().isEmpty() || primary == nullptr) {
    Show(QString());
    return;
  }
  const std::uint64_t generation = generation_;
  BackgroundRead::Start(
      this,
      [notes = notes_, workspace = workspace.toStdString(), space = chosen.toStdString(),
       id = primary->SnapshotId(), stop = stop_.get_token()] {
        return notes->LoadNoteText(workspace, space, id, stop);
      },
      [this, generation](SnapshotNoteLoadResult result) {
        if (generation == generation_) Show(result.Text);
      },
      [this, generation](std::exception_ptr error) {
        if (generation != generation_) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& failure) {
          Show(SnapshotNotesService::FormatReadError(failure));
        } catch (...) {
        }
      });
}

}  // namespace kovra::gui
