/*
 * Supplies the ready-made set of pickers that ask the user for a folder, for files or for several
 * folders. System bundles them as plain functions, so a caller goes through the struct and never
 * names a dialog class.
 */
#include "gui/windows/mainview/WorkspacePickers.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace kovra::gui {

namespace {

// The toolkit's folder dialog picks one folder only; its own (not the platform's) dialog lets
// its views select several.
QStringList PickFoldersWithToolkitDialog(QWidget* window, const QString& title,
                                         const QString& startFolder) {
  QFileDialog dialog(window, title, startFolder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Both views are looked up inside the dialog, which has them as child widgets only in its
  // non-native form, so that option is set first. A lookup that finds nothing gives null and is
  // skipped.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>(QStringLiteral("listView"))),
                                  static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>())}) {
    if (view != nullptr) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  // Cancelling gives an empty list, which callers read as nothing picked.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

}  // namespace

WorkspacePickers WorkspacePickers::System() {
  return WorkspacePickers{
      .PickFolder = OutputFolderChoice::SystemPicker(),
      .PickFiles =
          [](QWidget* window, const QString& title, const QString& startFolder) {
            return QFileDialog::getOpenFileNames(window, title, startFolder);
          },
      .PickFolders = PickFoldersWithToolkitDialog,
  };
}

}  // namespace kovra::gui
