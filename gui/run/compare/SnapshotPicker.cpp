/*
 * Fills a space combo and a snapshot combo from the snapshot index without holding up the UI
 * thread. Both entry points lead into StartPickerRead, which numbers the fill, lists in the
 * background and then writes the combos, provided the fill is still wanted. The number lives on
 * the space combo, so a later fill of the same combo makes the earlier one drop its result. The
 * background part works on copied strings and the shared index and never touches a widget.
 */
#include "gui/run/compare/SnapshotPicker.h"

#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "gui/common/BackgroundRead.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/run/compare/SnapshotSelectorText.h"

namespace kovra::gui {

namespace {

// The number of the newest fill of a space combo, kept on the combo itself so that the helper
// stays stateless and the number goes with the combo.
constexpr char kPickerFillProperty[] = "kovraSnapshotPickerFill";

// Carries the result of one background listing back to the combos, so they are changed in one go.
struct PickerListing {
  // Spaces are listed only by a fill of both combos.
  std::optional<QStringList> Spaces;
  QString Space;
  QStringList SnapshotIds;
};

quint64 StartPickerFill(QComboBox* spaceCombo) {
  // A combo without the property reads as 0, so its first fill gets number 1.
  const quint64 fill = spaceCombo->property(kPickerFillProperty).toULongLong() + 1;
  spaceCombo->setProperty(kPickerFillProperty, fill);
  return fill;
}

void ReplacePickerItems(QComboBox* combo, const QStringList& items, const QString& preferred) {
  // Clearing and refilling would otherwise emit index changes, and a listener that reacts to them
  // could start another fill halfway through this one.
  const QSignalBlocker quiet(combo);
  combo->clear();
  combo->addItems(items);
  // The preferred text must equal an item exactly. With items "a" and "b", preferring "b" selects
  // index 1, preferring "c" selects 0, and an empty list selects -1.
  const qsizetype preferredIndex = preferred.trimmed().isEmpty() ? -1 : items.indexOf(preferred);
  combo->setCurrentIndex(preferredIndex >= 0 ? static_cast<int>(preferredIndex) : (items.isEmpty() ? -1 : 0));
}

QStringList ListPickerSpaces(const WorkspaceSnapshotIndexService& index, const QString& workspaceRoot) {
  QStringList spaces;
  try {
    for (const std::string& space : index.ListSpaces(workspaceRoot.toStdString())) {
      spaces << QString::fromStdString(space);
    }
  } catch (const std::exception&) {
    // An unreadable snapshots folder shows as no spaces.
  }
  return spaces;
}

QStringList ListPickerSnapshots(const WorkspaceSnapshotIndexService& index, const QString& workspaceRoot,
                                const QString& space) {
  QStringList ids;
  // Without a space there is nothing to list, and the empty result clears the snapshot combo.
  if (space.trimmed().isEmpty()) return ids;
  try {
    for (const SnapshotListItem& item : index.ListSnapshots(workspaceRoot.toStdString(), space.toStdString())) {
      ids << QString::fromStdString(item.SnapshotId());
    }
  } catch (const std::exception&) {
    // The ids read so far stay.
  }
  return ids;
}

// The space a fill of `spaces` selects: the preferred one when listed, else the first.
QString PickerSpaceChoice(const QStringList& spaces, const QString& preferred) {
  // Must choose as ReplacePickerItems does, or the snapshots listed would belong to a different
  // space than the one shown as selected.
  if (!preferred.trimmed().isEmpty() && spaces.contains(preferred)) return preferred;
  return spaces.isEmpty() ? QString() : spaces.front();
}

void StartPickerRead(const QString& workspaceRoot, QComboBox* spaceCombo, QComboBox* snapshotCombo,
                     const std::optional<QString>& preferredSpace, const QString& currentSpace,
                     const QString& preferredSelector, bool skipWithoutWorkspace,
                     std::shared_ptr<const WorkspaceSnapshotIndexService> index, SnapshotPicker::Done done) {
  if (spaceCombo == nullptr || snapshotCombo == nullptr || index == nullptr) return;
  // Taken before the early exit below, so even a fill that lists nothing cancels an older one
  // still reading.
  const quint64 fill = StartPickerFill(spaceCombo);
  // Either combo can be destroyed while the read is under way; these pointers then turn null and
  // the result is dropped.
  const QPointer<QComboBox> spaces(spaceCombo);
  const QPointer<QComboBox> snapshots(snapshotCombo);
  const auto onPlaceholder = [](const QComboBox* combo) {
    return CompareTargetCombos::IsWorkspacePlaceholder(CompareTargetCombos::Items(combo),
                                                         CompareTargetCombos::kWorkspacePlaceholder);
  };
  const bool startedOnPlaceholder = onPlaceholder(spaceCombo);
  // If fill 3 is still reading when fill 4 starts, fill 3 finds 4 on the combo and gives up. A
  // fill is also dropped when the combo has changed to the workspace placeholder meanwhile, as its
  // items would overwrite that; one that began on the placeholder is meant to replace it.
  const auto stillWanted = [spaces, snapshots, fill, onPlaceholder, startedOnPlaceholder] {
    return spaces && snapshots && spaces->property(kPickerFillProperty).toULongLong() == fill &&
           (startedOnPlaceholder || !onPlaceholder(spaces));
  };
  if (skipWithoutWorkspace && workspaceRoot.trimmed().isEmpty()) {
    // Queued, so `done` runs after this call has returned, and the combos keep their items. The
    // test is made when the call is delivered, not now.
    QMetaObject::invokeMethod(
        spaceCombo, [stillWanted, done = std::move(done)] {
          if (stillWanted() && done) done();
        },
        Qt::QueuedConnection);
    return;
  }
  BackgroundRead::Start(
      spaceCombo,
      [index = std::move(index), workspaceRoot, preferredSpace, currentSpace] {
        PickerListing listing;
        listing.Space = currentSpace;
        // A preferred space, even an empty one, marks a fill of both combos. Without it the
        // current space is used as given and the space list stays unset.
        if (preferredSpace) {
          listing.Spaces = ListPickerSpaces(*index, workspaceRoot);
          listing.Space = PickerSpaceChoice(*listing.Spaces, *preferredSpace);
        }
        listing.SnapshotIds = ListPickerSnapshots(*index, workspaceRoot, listing.Space);
        return listing;
      },
      [spaces, snapshots, stillWanted, preferredSpace, preferredSelector,
       done = std::move(done)](const PickerListing& listing) {
        if (!stillWanted()) return;
        // Spaces is set only when a preferred space was passed, so dereferencing it here is valid.
        if (listing.Spaces) ReplacePickerItems(spaces, *listing.Spaces, *preferredSpace);
        // The selector is brought into its display form first, because it is compared with the
        // listed ids as text.
        ReplacePickerItems(snapshots, listing.SnapshotIds,
                           SnapshotSelectorText::NormalizeForDisplay(preferredSelector));
        if (done) done();
      },
      [](const std::exception_ptr&) {
        // The listings swallow their own failures; nothing else can fail.
      });
}

}  // namespace

void SnapshotPicker::PopulateSpacesAndSnapshots(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                        QComboBox* snapshotCombo, const QString& preferredSpace,
                                                        const QString& preferredSelector, bool skipWithoutWorkspace,
                                                        std::shared_ptr<const WorkspaceSnapshotIndexService> index,
                                                        Done done) {
  StartPickerRead(workspaceRoot, spaceCombo, snapshotCombo, preferredSpace, QString(), preferredSelector,
                  skipWithoutWorkspace, std::move(index), std::move(done));
}

void SnapshotPicker::PopulateSnapshotsForSelectedSpace(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                               QComboBox* snapshotCombo,
                                                               const QString& preferredSelector,
                                                               bool skipWithoutWorkspace,
                                                               std::shared_ptr<const WorkspaceSnapshotIndexService> index,
                                                               Done done) {
  if (spaceCombo == nullptr) return;
  // The combo is read here on the UI thread, before the background work starts. With no item
  // selected the space is empty, whatever text the combo shows, and the snapshot list ends up
  // empty.
  const QString space = spaceCombo->currentIndex() >= 0 ? spaceCombo->currentText() : QString();
  StartPickerRead(workspaceRoot, spaceCombo, snapshotCombo, std::nullopt, space, preferredSelector,
                  skipWithoutWorkspace, std::move(index), std::move(done));
}

}  // namespace kovra::gui
