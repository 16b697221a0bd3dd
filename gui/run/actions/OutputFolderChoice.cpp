#include "gui/run/actions/OutputFolderChoice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "gui/kit/dialogs/UserMessages.h"

namespace kovra::gui {

namespace {

QString Absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

FolderPicker OutputFolderChoice::SystemPicker() {
  return [](QWidget* window, const QString& title) -> std::optional<QString> {
    const QString folder = QFileDialog::getExistingDirectory(window, title);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };
}

std::optional<QString> OutputFolderChoice::Choose(QWidget* owner, QWidget* window,
                                                  const QString& workspace,
                                                  const FolderPicker& picker) {
  std::optional<QString> picked;
  try {
    picked = picker(window, QStringLiteral("Select output folder"));
  } catch (const std::exception& error) {
    UserMessages::Inform(owner, QStringLiteral("Folder picker failed"), QStringLiteral("Failed to open folder picker."),
                         QString::fromUtf8(error.what()), MessageWindowIcon::Error);
    return std::nullopt;
  }
  if (!picked) return std::nullopt;
  if (picked->trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("Invalid folder"), QStringLiteral("The selected folder path is not usable."),
                         QStringLiteral("The picked folder has no local path."), MessageWindowIcon::Error);
    return std::nullopt;
  }
  const QString root = Absolute(QDir(workspace).filePath(QStringLiteral(".kovra")));
  const QString output = Absolute(*picked);
  if (IsUnderDirectory(output, root)) {
    UserMessages::Inform(owner, QStringLiteral("Invalid output folder"),
                         QStringLiteral("The output folder must not be under the Kovra root."),
                         QStringLiteral("Output:\n") + output + QStringLiteral("\n\nKovra root:\n") + root +
                         QStringLiteral("\n\nChoose another folder."),
                     MessageWindowIcon::Error);
    return std::nullopt;
  }
  const QFileInfo info(output);
  if (info.exists()) {
    QDir folder(output);
    if (!info.isDir() || !folder.isReadable()) {
      UserMessages::Inform(owner, QStringLiteral("Output folder check failed"),
                           QStringLiteral("Failed to inspect the selected output folder."),
                           QStringLiteral("Output:\n") + output +
                           QStringLiteral("\n\nError:\nThe folder cannot be listed."),
                       MessageWindowIcon::Warning);
      return std::nullopt;
    }
    if (!folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty()) {
      UserMessages::Inform(owner, QStringLiteral("Output folder is not empty"),
                           QStringLiteral("The output folder must be empty."),
                           QStringLiteral("Output:\n") + output +
                           QStringLiteral("\n\nCreate/select an empty folder and try again."),
                       MessageWindowIcon::Warning);
      return std::nullopt;
    }
  }
  return output;
}

bool OutputFolderChoice::IsUnderDirectory(const QString& path, const QString& directory) {
  if (path.trimmed().isEmpty() || directory.trimmed().isEmpty()) return false;
  const auto withSlash = [](QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text + QLatin1Char('/');
  };
  return withSlash(Absolute(path)).startsWith(withSlash(Absolute(directory)));
}

}  // namespace kovra::gui
