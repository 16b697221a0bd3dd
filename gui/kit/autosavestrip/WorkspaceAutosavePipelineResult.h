#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kovra::gui {

// How the `kovra autosave` step of one autosave run ended.
enum class AutosaveSaveResult {
  Saved = 0,
  NoChanges = 1,
  Failed = 2,
  Cancelled = 3,
};

// How the `kovra autonote` step ended, or why it did not run.
enum class AutosaveNoteResult {
  Off = 0,
  Noted = 1,
  Skipped = 2,
  Failed = 3,
  Cancelled = 4,
};

// The outcome of one autosave run, which the autosave strip turns into its two status lines.
// The ids are the space's newest complete snapshot before and after the save; after a failed or
// cancelled save both are the same, and both are absent when the workspace was unusable.
// `CompletedAt` is the local time at which the outcome was decided. A value; equality compares
// the five fields (the time by its instant).
struct WorkspaceAutosavePipelineResult {
  AutosaveSaveResult SaveResult = AutosaveSaveResult::Failed;
  AutosaveNoteResult NoteResult = AutosaveNoteResult::Off;
  std::optional<QString> BeforeLatestSnapshotId;
  std::optional<QString> AfterLatestSnapshotId;
  QDateTime CompletedAt;

  // A newest snapshot appeared: the id after is not blank and differs from the id before.
  bool CreatedSnapshot() const;
  // "WorkspaceAutosavePipelineResult { SaveResult = Saved, ... }", for diagnostics only.
  QString ToString() const;

  bool operator==(const WorkspaceAutosavePipelineResult&) const = default;
};

QString ToString(AutosaveSaveResult result);
QString ToString(AutosaveNoteResult result);

}  // namespace kovra::gui
