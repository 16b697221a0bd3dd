/*
 * Checks the value that carries the outcome of one autosave run: whether it made a snapshot, how
 * it prints and when two results are equal. A new snapshot is deduced by comparing the newest ids
 * before and after the run.
 */
#include "gui/kit/autosavestrip/WorkspaceAutosavePipelineResult.h"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Save = AutosaveSaveResult;
using Note = AutosaveNoteResult;

TEST(WorkspaceAutosavePipelineResultTest, CreatedSnapshotNeedsANewNonBlankNewestId) {
  struct Case {
    std::optional<QString> before;
    std::optional<QString> after;
    bool created;
  };
  // A missing id before is fine, as for a first snapshot, but the id after must be present and not
  // blank. Ids compare case-sensitively, so "a" and "A" differ.
  const Case cases[] = {{std::nullopt, "B", true}, {"A", "B", true},          {"A", "A", false},
                        {"A", std::nullopt, false}, {std::nullopt, std::nullopt, false},
                        {"A", " ", false},          {"a", "A", true}};
  for (const Case& c : cases) {
    const WorkspaceAutosavePipelineResult result{Save::Saved, Note::Off, c.before, c.after, {}};
    EXPECT_EQ(result.CreatedSnapshot(), c.created) << result.ToString().toStdString();
  }
  const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9));
  const WorkspaceAutosavePipelineResult result{Save::NoChanges, Note::Skipped, "A", "A", at};
  // The date is printed month first, whatever the locale: 1 March is 03/01/2025.
  EXPECT_EQ(result.ToString(),
            "WorkspaceAutosavePipelineResult { SaveResult = NoChanges, NoteResult = Skipped, "
            "BeforeLatestSnapshotId = A, AfterLatestSnapshotId = A, CompletedAt = 03/01/2025 "
            "14:05:09, CreatedSnapshot = False }");
  EXPECT_EQ(result, (WorkspaceAutosavePipelineResult{Save::NoChanges, Note::Skipped, "A", "A",
                                                     at.toUTC()}))
      << "the time compares by its instant";
  EXPECT_NE(result, (WorkspaceAutosavePipelineResult{Save::NoChanges, Note::Off, "A", "A", at}));
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
