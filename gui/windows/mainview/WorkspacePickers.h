#pragma once

#include <QStringList>
#include <functional>

#include "gui/run/actions/OutputFolderChoice.h"

namespace kovra::gui {

// The file and folder pickers the main view's commands ask with: the toolkit's own by default,
// scripted ones in tests. Each gets the window to show over and its title, the multiple pickers
// also the folder to start in (empty: the toolkit's choice); none (or an empty list) means the
// user picked nothing; a picker that fails throws.
struct WorkspacePickers {
  using MultiplePicker =
      std::function<QStringList(QWidget* window, const QString& title, const QString& startFolder)>;

  FolderPicker PickFolder;
  MultiplePicker PickFiles;
  MultiplePicker PickFolders;

  static WorkspacePickers System();
};

}  // namespace kovra::gui
