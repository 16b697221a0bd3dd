/*
 * Moves both combos between an inert and a usable state through SetInteractive, and uses the
 * single placeholder item as the mark of the inert state. Going back, only a combo that still
 * shows this mark is emptied, so items filled in already survive. Null combos are skipped.
 */
#include "gui/run/compare/CompareTargetCombos.h"

#include <QComboBox>

namespace kovra::gui {

namespace {

// What a combo box takes by default; the snapshot state gives it back.
constexpr Qt::FocusPolicy kInteractiveFocus = Qt::WheelFocus;

void SetInteractive(QComboBox* combo, bool interactive) {
  combo->setEnabled(true);
  // Mouse events pass through to the widget beneath; the keyboard is shut out by the focus policy.
  combo->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
  combo->setFocusPolicy(interactive ? kInteractiveFocus : Qt::NoFocus);
  // A new focus policy does not take focus from a widget that has it already, so keys would still
  // arrive.
  if (!interactive && combo->hasFocus()) combo->clearFocus();
}

}  // namespace

void CompareTargetCombos::SetDropdownsToWorkspace(QComboBox* spaceCombo, QComboBox* snapshotCombo) {
  for (QComboBox* combo : {spaceCombo, snapshotCombo}) {
    if (combo == nullptr) continue;
    SetInteractive(combo, false);
    combo->clear();
    combo->addItem(kWorkspacePlaceholder);
    combo->setCurrentIndex(0);
  }
}

void CompareTargetCombos::SetDropdownsToSnapshotEnabled(QComboBox* spaceCombo, QComboBox* snapshotCombo,
                                                        const QString& placeholder) {
  for (QComboBox* combo : {spaceCombo, snapshotCombo}) {
    if (combo == nullptr) continue;
    SetInteractive(combo, true);
    if (IsWorkspacePlaceholder(Items(combo), placeholder)) {
      combo->clear();
      combo->setCurrentIndex(-1);
    }
  }
}

bool CompareTargetCombos::ComboItemsContain(const QStringList& items, const QString& text) {
  return items.contains(text, Qt::CaseSensitive);
}

bool CompareTargetCombos::IsWorkspacePlaceholder(const QStringList& items, const QString& placeholder) {
  // The size test comes first, as front() on an empty list is undefined; an empty combo is no
  // placeholder.
  return items.size() == 1 && items.front() == placeholder;
}

QStringList CompareTargetCombos::Items(const QComboBox* combo) {
  QStringList items;
  if (combo == nullptr) return items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

}  // namespace kovra::gui
