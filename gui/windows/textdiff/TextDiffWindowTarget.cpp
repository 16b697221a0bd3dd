// The compare target of the text comparison window (the working folder's copy or another
// snapshot's, extracted into a private cache folder the window owns) and the two side menus.
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotPicker.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/common/FocusReturn.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/windows/textdiff/TextDiffTexts.h"
#include "gui/windows/textdiff/TextDiffWindow.h"

namespace kovra::gui {

namespace {

constexpr int kExtractBufferedItems = 10000;

// Sets the flag for the life of the scope and restores the earlier value, also on a throw.
class GuardScope {
 public:
  // Saving the earlier value makes guards nest: an inner one that finds true puts back true, and
  // only the outermost returns the flag to false.
  explicit GuardScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~GuardScope() { flag_ = saved_; }
  // A copy would restore the flag a second time, possibly while the first guard still needs it
  // set.
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  // Held by reference, so the flag must outlive the guard; here it is a member of the window.
  bool& flag_;
  bool saved_;
};

}  // namespace

// Sets the boxes to match the request the window was opened with. The guard is needed because
// setCurrentIndex emits change signals, which OnCompareTargetChanged would otherwise take for a
// user's choice and start a reload. Without a workspace root, or when the right side is no
// snapshot, the boxes show the workspace.
void TextDiffWindow::InitCompareTargetUi() {
  GuardScope guard(selectionGuard_);
  const bool enabled = !workspaceRoot_.trimmed().isEmpty();
  compareTargetCombo_->setEnabled(enabled);
  if (enabled && current_.RightIsSnapshot && right_.IsSnapshotSide()) {
    compareTargetCombo_->setCurrentIndex(1);
    CompareTargetCombos::SetDropdownsToSnapshotEnabled(targetSpaceCombo_, targetSnapshotCombo_,
                                                         CompareTargetCombos::kWorkspacePlaceholder);
    // The request already holds this snapshot, so the lists are filled without applying the
    // selection; applying it would extract the file again.
    PopulateSpacesAndSnapshots(/*applyWhenFilled=*/false);
    return;
  }
  compareTargetCombo_->setCurrentIndex(0);
  CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
}

// Index 1 selects a snapshot; any other index, including -1 for no selection, falls to the
// workspace. Exceptions end here, as in the other handlers, because they must not travel through
// Qt's event loop.
void TextDiffWindow::OnCompareTargetChanged() {
  if (selectionGuard_) return;
  try {
    if (compareTargetCombo_->currentIndex() == 1) {
      SwitchCompareTargetToSnapshot();
    } else {
      SwitchCompareTargetToWorkspace();
    }
  } catch (const std::exception& failure) {
    ShowSimpleError(QStringLiteral("Compare Text"), QString::fromStdString(failure.what()));
  }
}

void TextDiffWindow::OnTargetSpaceChanged() {
  if (selectionGuard_) return;
  try {
    // Filling the snapshot box changes its current item; the guard keeps those signals from
    // starting an extraction for each intermediate selection.
    GuardScope guard(selectionGuard_);
    PopulateSnapshotsForSelectedSpace();
  } catch (const std::exception& failure) {
    ShowSimpleError(QStringLiteral("Compare Text"), QString::fromStdString(failure.what()));
  }
}

// Reached both by a user's pick and by the picker's callbacks once the lists are filled, so both
// ways lead to the same extraction.
void TextDiffWindow::OnTargetSnapshotChanged() {
  if (selectionGuard_) return;
  try {
    ApplySnapshotTargetFromUi();
  } catch (const std::exception& failure) {
    ShowSimpleError(QStringLiteral("Compare Text"), QString::fromStdString(failure.what()));
  }
}

// Makes the working copy the right side again and reloads. right_ is left as it is, so a later
// switch back to a snapshot can still prefer the one the window was opened with.
void TextDiffWindow::SwitchCompareTargetToWorkspace() {
  {
    // The inner block ends the guard before the reload begins, so selectionGuard_ covers only the
    // changes to the boxes.
    GuardScope guard(selectionGuard_);
    CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
  }
  CleanupCompareTargetTempBestEffort();
  current_ = TextDiffRequest{workspaceRoot_, left_, working_, working_, false};
  rightPath_ = working_.FilePath;
  ApplyRequestToUi(current_);
  SetStatus(QStringLiteral("Loading…"));
  Load();
}

// Only fills the boxes; the comparison on screen stays until the picker's callback applies the
// selection and the extraction ends. Without a workspace root the box is put back to the workspace
// under the guard.
void TextDiffWindow::SwitchCompareTargetToSnapshot() {
  if (workspaceRoot_.trimmed().isEmpty()) {
    GuardScope guard(selectionGuard_);
    compareTargetCombo_->setCurrentIndex(0);
    CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
    return;
  }
  {
    GuardScope guard(selectionGuard_);
    CompareTargetCombos::SetDropdownsToSnapshotEnabled(targetSpaceCombo_, targetSnapshotCombo_,
                                                         CompareTargetCombos::kWorkspacePlaceholder);
    PopulateSpacesAndSnapshots(/*applyWhenFilled=*/true);
  }
}

// Extracts the chosen snapshot's file into a fresh cache folder and opens it when the run ends. It
// does nothing while another extraction runs, after closing, or when a space or snapshot is not
// selected; an index of -1 counts as empty text.
void TextDiffWindow::ApplySnapshotTargetFromUi() {
  if (workspaceRoot_.trimmed().isEmpty() || extracting_ || closed_) return;
  const QString space = targetSpaceCombo_->currentIndex() >= 0 ? targetSpaceCombo_->currentText() : QString();
  const QString snapshot =
      targetSnapshotCombo_->currentIndex() >= 0 ? targetSnapshotCombo_->currentText() : QString();
  if (space.trimmed().isEmpty() || snapshot.trimmed().isEmpty()) return;

  // The boxes are disabled while the extraction runs, which moves the focus away from them; it
  // comes back when the run has ended.
  auto focusReturn = std::make_shared<FocusReturn>();
  // compareTargetTemp_ holds a single path, so the previous folder has to be deleted before the
  // new one is recorded, or its path would be lost.
  CleanupCompareTargetTempBestEffort();
  const QString folder = SnapshotMaterializer::CreateLocalAppDataCacheRoot(QStringLiteral("comparecache"));
  compareTargetTemp_ = folder;
  // Both this path and the arguments below come from relativePath_; they must agree, because the
  // callback looks for the extracted file exactly here.
  const QString expected = folder + u'/' + SnapshotMaterializer::RelPathToOsSubPath(relativePath_);
  const QStringList args = SnapshotMaterializer::BuildExtractArgList(
      space, folder, SnapshotSelectorText::NormalizeForCli(snapshot), relativePath_, false, false);

  // The target boxes take no input while the run lives, so no second extraction can start; the
  // run is this window's child, so a window that goes takes the run with it.
  const int generation = ++targetGeneration_;
  extracting_ = true;
  SetTargetInputEnabled(false);
  targetRun_ = SnapshotMaterializer::RunCollecting(
      composition_.Commands, workspaceRoot_, args, kExtractBufferedItems, this,
      [this, generation, folder, expected, space, snapshot,
       focusReturn](const SnapshotMaterializer::CollectedRun& run) mutable {
        // These steps come before any return, so every outcome unlocks the boxes. The focus is
        // released after enabling them because a disabled widget cannot take it.
        extracting_ = false;
        SetTargetInputEnabled(true);
        focusReturn.reset();
        if (closed_ || generation != targetGeneration_) {
          // When the result is dropped, the folder is deleted if the window has closed or has
          // moved on to another folder. If it is still the recorded one, it stays for
          // CleanupCompareTargetTempBestEffort.
          if (compareTargetTemp_ != folder || closed_) ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(folder);
          return;
        }
        if (run.ExitCode == 0) {
          // Exit code 0 does not prove that the file is there, so its presence is checked and
          // passed on: a successful run without the file opens the side with IsExtracted false.
          OpenSnapshotTarget(space, snapshot, expected, QFileInfo(expected).isFile());
          return;
        }
        ShowSimpleError(QStringLiteral("Compare Text"),
                        QStringLiteral("Failed to extract compare target snapshot (exit=%1).\n\n").arg(run.ExitCode) +
                            TextDiffTexts::TruncateMiddle(run.Output, 8000));
        // A failed run still makes the chosen snapshot the right side, so the request agrees with
        // the boxes. closed_ is tested again in case the window closes while the error is shown.
        if (!closed_) OpenSnapshotTarget(space, snapshot, expected, false);
      });
}

// Builds the right side from the selection, stores it as the current request and reloads. The
// space and snapshot come from the values captured at the start of the run, not from the boxes.
void TextDiffWindow::OpenSnapshotTarget(const QString& space, const QString& snapshot, const QString& filePath,
                                        bool extracted) {
  TextDiffSide side;
  side.FilePath = filePath;
  for (const QString& candidate : {left_.RelativePath, working_.RelativePath, right_.RelativePath}) {
    // Tests for null, not for empty: an empty but non-null path from the left side is taken and
    // ends the search.
    if (!candidate.isNull()) {
      side.RelativePath = candidate;
      break;
    }
  }
  side.Space = space;
  // The side stores the display form of the id, while the extraction arguments use the
  // command-line form.
  side.SnapshotId = SnapshotSelectorText::NormalizeForDisplay(snapshot);
  side.IsExtracted = extracted;
  current_ = TextDiffRequest{workspaceRoot_, left_, side, working_, true};
  rightPath_ = filePath;
  ApplyRequestToUi(current_);
  SetStatus(QStringLiteral("Loading…"));
  Load();
}

void TextDiffWindow::PopulateSpacesAndSnapshots(bool applyWhenFilled) {
  SnapshotPicker::PopulateSpacesAndSnapshots(
      workspaceRoot_, targetSpaceCombo_, targetSnapshotCombo_, GetPreferredRightSnapshotSide().Space,
      GetPreferredRightSnapshotSide().SnapshotId, true, composition_.IndexService, [this, applyWhenFilled] {
        // Takes effect only after the caller's GuardScope has ended, since OnTargetSnapshotChanged
        // returns at once while selectionGuard_ is set.
        if (applyWhenFilled) OnTargetSnapshotChanged();
      });
}

// Unlike the fill of both boxes, this one always asks for the selection to be applied, because it
// follows a change of space.
void TextDiffWindow::PopulateSnapshotsForSelectedSpace() {
  SnapshotPicker::PopulateSnapshotsForSelectedSpace(workspaceRoot_, targetSpaceCombo_, targetSnapshotCombo_,
                                                    GetPreferredRightSnapshotSide().SnapshotId, true,
                                                    composition_.IndexService, [this] { OnTargetSnapshotChanged(); });
}

// Chooses which space and snapshot the picker should preselect: the right snapshot the window was
// given, or else the left side's. The reference points into the window, so it is for immediate
// use.
const TextDiffSide& TextDiffWindow::GetPreferredRightSnapshotSide() const {
  return right_.IsSnapshotSide() ? right_ : left_;
}

// The path is copied and the member cleared before the deletion, so a repeated call finds it empty
// and does nothing.
void TextDiffWindow::CleanupCompareTargetTempBestEffort() {
  const QString folder = compareTargetTemp_;
  compareTargetTemp_.clear();
  if (!folder.isEmpty()) ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(folder);
}

void TextDiffWindow::SetTargetInputEnabled(bool enabled) {
  // Ending a run must not enable the target box in a window without a workspace root, so the root
  // is checked here as well.
  compareTargetCombo_->setEnabled(enabled && !workspaceRoot_.trimmed().isEmpty());
  targetSpaceCombo_->setEnabled(enabled);
  targetSnapshotCombo_->setEnabled(enabled);
}

void TextDiffWindow::SetupSideContextMenus() {
  // Each card owns its menu, and the two actions are handed out so that UpdateSideContextMenus can
  // enable them later. The handlers capture only which side they serve and look up its data when
  // triggered, so they follow a changed target.
  const auto build = [this](QFrame* card, bool left, QAction** restore, QAction** extract) {
    auto* menu = new QMenu(card);
    *restore = menu->addAction(QStringLiteral("Restore this side to workspace..."));
    *extract = menu->addAction(QStringLiteral("Extract this side..."));
    connect(*restore, &QAction::triggered, this, [this, left] { RestoreSideToWorkspace(left); });
    connect(*extract, &QAction::triggered, this, [this, left] { ExtractSide(left); });
    // Qt emits customContextMenuRequested only under this policy. The position arrives in the
    // card's coordinates, while popup expects global ones.
    card->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(card, &QWidget::customContextMenuRequested, menu,
            [card, menu](const QPoint& at) { menu->popup(card->mapToGlobal(at)); });
  };
  build(snapshotCard_, true, &leftRestore_, &leftExtract_);
  build(targetCard_, false, &rightRestore_, &rightExtract_);
  UpdateSideContextMenus();
}

void TextDiffWindow::UpdateSideContextMenus() {
  if (leftRestore_ == nullptr) return;  // the first request is shown before the menus exist
  const bool left = CanOperateOnSide(GetCurrentLeftSide());
  const bool right = CanOperateOnSide(GetCurrentRightSide());
  leftRestore_->setEnabled(left);
  leftExtract_->setEnabled(left);
  rightRestore_->setEnabled(right);
  rightExtract_->setEnabled(right);
}

std::optional<TextDiffSide> TextDiffWindow::GetCurrentLeftSide() const { return current_.Left; }

// Follows the target box. Just after a switch to a snapshot, current_.Right can still be the
// workspace side until the extraction ends; right_ stands in for it meanwhile.
std::optional<TextDiffSide> TextDiffWindow::GetCurrentRightSide() const {
  if (compareTargetCombo_->currentIndex() > 0) {
    return current_.Right.IsSnapshotSide() ? current_.Right : right_;
  }
  return working_;
}

// Requires a value first, so a caller may dereference the side after a true result. A workspace
// side fails the snapshot test, which greys its menu.
bool TextDiffWindow::CanOperateOnSide(const std::optional<TextDiffSide>& side) const {
  return side && side->IsSnapshotSide() && !workspaceRoot_.trimmed().isEmpty() &&
         !GetActionRelativePath().trimmed().isEmpty();
}

// Returns relativePath_ unchanged if it has text; otherwise the first non-blank path of left,
// right and working, normalized. With relativePath_ and the left path blank and "src/a.txt" on the
// right, the right path is used.
QString TextDiffWindow::GetActionRelativePath() const {
  if (!relativePath_.trimmed().isEmpty()) return relativePath_;
  return SnapshotMaterializer::NormalizeRelPathForCli(
      current_.Left.RelativePath.trimmed().isEmpty()
          ? (current_.Right.RelativePath.trimmed().isEmpty() ? working_.RelativePath : current_.Right.RelativePath)
          : current_.Left.RelativePath);
}

void TextDiffWindow::RestoreSideToWorkspace(bool left) {
  try {
    const std::optional<TextDiffSide> side = left ? GetCurrentLeftSide() : GetCurrentRightSide();
    // The side can have changed since the menu was last updated, so the condition is checked
    // again.
    if (!CanOperateOnSide(side)) return;
    // The window may have been closed while the restore ran.
    composition_.WorkspaceRestorePath->TryRestorePaths(
        this, workspaceRoot_, side->Space, {{GetActionRelativePath(), false}}, side->SnapshotId,
        [self = QPointer<TextDiffWindow>(this)](bool restored) {
          // Closes only after a successful restore; otherwise the window stays open for another
          // try.
          if (restored && self) self->close();
        });
  } catch (const std::exception& failure) {
    ShowSimpleError(QStringLiteral("Restore"), QString::fromStdString(failure.what()));
  }
}

// Takes the same side and checks as a restore, but has no completion callback, so the window stays
// open.
void TextDiffWindow::ExtractSide(bool left) {
  try {
    const std::optional<TextDiffSide> side = left ? GetCurrentLeftSide() : GetCurrentRightSide();
    if (!CanOperateOnSide(side)) return;
    composition_.WorkspaceOpenExtracted->TryExtractAndOpen(this, workspaceRoot_, side->Space, side->SnapshotId,
                                                          GetActionRelativePath(), false);
  } catch (const std::exception& failure) {
    ShowSimpleError(QStringLiteral("Extract"), QString::fromStdString(failure.what()));
  }
}

void TextDiffWindow::ShowSimpleError(const QString& title, const QString& message) {
  MessageWindowOptions options;
  // Only a null title gets the default; an empty, non-null one is kept.
  options.Title = title.isNull() ? QStringLiteral("Message") : title;
  options.Message = message;
  options.Buttons = MessageWindowButtons::Ok;
  options.Icon = MessageWindowIcon::Error;
  options.DefaultResult = MessageWindowResult::Ok;
  if (!closed_) MessageWindow::ShowInternal(this, options);
}

}  // namespace kovra::gui
