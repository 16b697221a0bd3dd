#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

namespace kovra::gui {

// Switches the space and snapshot combos of a compare-target picker between the working-folder
// state (one inert "-" item each) and the snapshot state (normal input, filled by
// SnapshotPicker afterwards). Stateless; UI thread only.
class CompareTargetCombos {
 public:
  static inline const QString kWorkspacePlaceholder = QStringLiteral("-");

  // Both combos enabled (their normal look) but taking no pointer or keyboard input, each
  // holding the single item "-", selected.
  static void SetDropdownsToWorkspace(QComboBox* spaceCombo, QComboBox* snapshotCombo);
  // Both combos take input again; a combo still holding only `placeholder` is emptied with
  // nothing selected, any other keeps its items and selection.
  static void SetDropdownsToSnapshotEnabled(QComboBox* spaceCombo, QComboBox* snapshotCombo,
                                            const QString& placeholder);
  // True when one item equals `text` (ordinal, case-sensitive).
  static bool ComboItemsContain(const QStringList& items, const QString& text);
  // True when the items are exactly the one item `placeholder`.
  static bool IsWorkspacePlaceholder(const QStringList& items, const QString& placeholder);
  // The texts of the combo's items, in order.
  static QStringList Items(const QComboBox* combo);
};

}  // namespace kovra::gui
