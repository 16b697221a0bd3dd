#include "gui/mainview/WorkspacePickers.h"

#include <QFileDialog>

namespace kovra::gui {

WorkspacePickers WorkspacePickers::System() {
  return WorkspacePickers{
      .PickFolder = OutputFolderChoice::SystemPicker(),
      .PickFiles =
          [](QWidget* window, const QString& title, const QString& startFolder) {
            return QFileDialog::getOpenFileNames(window, title, startFolder);
          },
  };
}

}  // namespace kovra::gui
