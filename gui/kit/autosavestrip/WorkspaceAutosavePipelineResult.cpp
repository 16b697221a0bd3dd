/*
 * Decides whether an autosave run produced a new snapshot and renders a run's outcome as one line
 * of text. The member ToString calls the two free overloads for the enums and CreatedSnapshot for
 * the last field, so that field is derived on each call, not stored.
 */
#include "gui/kit/autosavestrip/WorkspaceAutosavePipelineResult.h"

namespace kovra::gui {

bool WorkspaceAutosavePipelineResult::CreatedSnapshot() const {
  // An absent id before and a present one after compare as different, so a first snapshot counts.
  // The ids are compared untrimmed: "a1" before and "a1 " after also gives true.
  return AfterLatestSnapshotId && !AfterLatestSnapshotId->trimmed().isEmpty() &&
         AfterLatestSnapshotId != BeforeLatestSnapshotId;
}

QString WorkspaceAutosavePipelineResult::ToString() const {
  // The gui:: prefix on the overloads is needed, because the member's own name hides them here. An
  // absent id prints the same as an empty one.
  return QStringLiteral("WorkspaceAutosavePipelineResult { SaveResult = ") +
         gui::ToString(SaveResult) + QStringLiteral(", NoteResult = ") + gui::ToString(NoteResult) +
         QStringLiteral(", BeforeLatestSnapshotId = ") + BeforeLatestSnapshotId.value_or(QString()) +
         QStringLiteral(", AfterLatestSnapshotId = ") + AfterLatestSnapshotId.value_or(QString()) +
         QStringLiteral(", CompletedAt = ") +
         CompletedAt.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) +
         QStringLiteral(", CreatedSnapshot = ") +
         (CreatedSnapshot() ? QStringLiteral("True") : QStringLiteral("False")) +
         QStringLiteral(" }");
}

QString ToString(AutosaveSaveResult result) {
  switch (result) {
    case AutosaveSaveResult::Saved:
      return QStringLiteral("Saved");
    case AutosaveSaveResult::NoChanges:
      return QStringLiteral("NoChanges");
    case AutosaveSaveResult::Failed:
      return QStringLiteral("Failed");
    case AutosaveSaveResult::Cancelled:
      return QStringLiteral("Cancelled");
  }
  // Reached only by a value outside the enumerators, such as a cast 7, which prints as "7".
  return QString::number(static_cast<int>(result));
}

QString ToString(AutosaveNoteResult result) {
  switch (result) {
    case AutosaveNoteResult::Off:
      return QStringLiteral("Off");
    case AutosaveNoteResult::Noted:
      return QStringLiteral("Noted");
    case AutosaveNoteResult::Skipped:
      return QStringLiteral("Skipped");
    case AutosaveNoteResult::Failed:
      return QStringLiteral("Failed");
    case AutosaveNoteResult::Cancelled:
      return QStringLiteral("Cancelled");
  }
  return QString::number(static_cast<int>(result));
}

}  // namespace kovra::gui
