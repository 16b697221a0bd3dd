/*
 * Fills a picker's space and snapshot combo boxes from the snapshot index of a workspace. The
 * space box has to be filled first, because the snapshot list is read for whichever space is
 * current in it. Both go through one refill step that tries to select a preferred entry, and a
 * failed read ends in a shorter or empty list instead of an exception.
 */
#include "gui/comparison/SnapshotPickerUiHelper.h"

#include <QComboBox>
#include <QStringList>
#include <exception>
#include <optional>

#include "gui/comparison/SnapshotSelectorText.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"

namespace kovra::gui {

namespace {

// Falls back to the first entry: with items a and b, a preferred "b" gives index 1, "x" or a blank
// gives 0, and an empty list gives -1. The match is exact and case-sensitive.
void ReplaceItems(QComboBox* combo, const QStringList& items, const QString& preferred) {
  combo->clear();
  combo->addItems(items);
  const qsizetype preferredIndex = preferred.trimmed().isEmpty() ? -1 : items.indexOf(preferred);
  combo->setCurrentIndex(preferredIndex >= 0 ? static_cast<int>(preferredIndex) : (items.isEmpty() ? -1 : 0));
}

// The passed index service, or one over the process-wide readers kept in `own`.
const WorkspaceSnapshotIndexService& IndexOrDefault(const WorkspaceSnapshotIndexService* index,
                                                    std::optional<WorkspaceSnapshotIndexService>& own) {
  if (index != nullptr) return *index;
  own.emplace(ServiceFactory::Paths(), ServiceFactory::ManifestStore());
  return *own;
}

}  // namespace

void SnapshotPickerUiHelper::PopulateSpaces(const QString& workspaceRoot, QComboBox* spaceCombo,
                                            const QString& preferredSpace, bool skipWithoutWorkspace,
                                            const WorkspaceSnapshotIndexService* index) {
  if (spaceCombo == nullptr) return;
  if (skipWithoutWorkspace && workspaceRoot.trimmed().isEmpty()) return;
  // Must outlive the loop, since IndexOrDefault may return a reference into it.
  std::optional<WorkspaceSnapshotIndexService> own;
  QStringList spaces;
  try {
    for (const std::string& space : IndexOrDefault(index, own).ListSpaces(workspaceRoot.toStdString())) {
      spaces << QString::fromStdString(space);
    }
  } catch (const std::exception&) {
    // An unreadable snapshots folder shows as no spaces.
  }
  ReplaceItems(spaceCombo, spaces, preferredSpace);
}

void SnapshotPickerUiHelper::PopulateSnapshotsForSelectedSpace(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                               QComboBox* snapshotCombo,
                                                               const QString& preferredSelector,
                                                               bool skipWithoutWorkspace,
                                                               const WorkspaceSnapshotIndexService* index) {
  if (spaceCombo == nullptr || snapshotCombo == nullptr) return;
  if (skipWithoutWorkspace && workspaceRoot.trimmed().isEmpty()) return;
  const QString space = spaceCombo->currentIndex() >= 0 ? spaceCombo->currentText() : QString();
  QStringList ids;
  // Without a space nothing is read, yet the box below is still refilled, so ids of an earlier
  // space do not linger.
  if (!space.trimmed().isEmpty()) {
    std::optional<WorkspaceSnapshotIndexService> own;
    try {
      for (const SnapshotListItem& item :
           IndexOrDefault(index, own).ListSnapshots(workspaceRoot.toStdString(), space.toStdString())) {
        ids << QString::fromStdString(item.SnapshotId());
      }
    } catch (const std::exception&) {
      // The ids read so far stay.
    }
  }
  // The normalised selector has to equal a listed id to be chosen; otherwise the first id is.
  ReplaceItems(snapshotCombo, ids, SnapshotSelectorText::NormalizeForDisplay(preferredSelector));
}

}  // namespace kovra::gui
