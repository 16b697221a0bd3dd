#include "gui/run/compare/SnapshotPicker.h"

#include <QComboBox>
#include <QStringList>
#include <exception>

#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"

namespace kovra::gui {

namespace {

void ReplaceItems(QComboBox* combo, const QStringList& items, const QString& preferred) {
  combo->clear();
  combo->addItems(items);
  const qsizetype preferredIndex = preferred.trimmed().isEmpty() ? -1 : items.indexOf(preferred);
  combo->setCurrentIndex(preferredIndex >= 0 ? static_cast<int>(preferredIndex) : (items.isEmpty() ? -1 : 0));
}

}  // namespace

void SnapshotPicker::PopulateSpaces(const QString& workspaceRoot, QComboBox* spaceCombo,
                                    const QString& preferredSpace, bool skipWithoutWorkspace,
                                    const WorkspaceSnapshotIndexService& index) {
  if (spaceCombo == nullptr) return;
  if (skipWithoutWorkspace && workspaceRoot.trimmed().isEmpty()) return;
  QStringList spaces;
  try {
    for (const std::string& space : index.ListSpaces(workspaceRoot.toStdString())) {
      spaces << QString::fromStdString(space);
    }
  } catch (const std::exception&) {
    // An unreadable snapshots folder shows as no spaces.
  }
  ReplaceItems(spaceCombo, spaces, preferredSpace);
}

void SnapshotPicker::PopulateSnapshotsForSelectedSpace(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                       QComboBox* snapshotCombo,
                                                       const QString& preferredSelector,
                                                       bool skipWithoutWorkspace,
                                                       const WorkspaceSnapshotIndexService& index) {
  if (spaceCombo == nullptr || snapshotCombo == nullptr) return;
  if (skipWithoutWorkspace && workspaceRoot.trimmed().isEmpty()) return;
  const QString space = spaceCombo->currentIndex() >= 0 ? spaceCombo->currentText() : QString();
  QStringList ids;
  if (!space.trimmed().isEmpty()) {
      try {
      for (const SnapshotListItem& item :
           index.ListSnapshots(workspaceRoot.toStdString(), space.toStdString())) {
        ids << QString::fromStdString(item.SnapshotId());
      }
    } catch (const std::exception&) {
      // The ids read so far stay.
    }
  }
  ReplaceItems(snapshotCombo, ids, SnapshotSelectorText::NormalizeForDisplay(preferredSelector));
}

}  // namespace kovra::gui
