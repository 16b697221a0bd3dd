#include "gui/windows/compareexport/CompareExportPlaceholders.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

#include <span>
#include <string>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra::gui {
namespace {

constexpr char kReasonFileName[] = ".missing.txt";

// Creates `name` in `folderFd` as a new regular file. Whatever stands there and is not a folder
// (a link included) is removed first, so the open can neither follow a link nor keep old bytes.
UniqueFd ReplaceWithNewFile(int folderFd, const std::string& name) {
  struct stat info {};
  if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
    unlinkat(folderFd, name.c_str(), 0);
  }
  return UniqueFd(openat(folderFd, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

void WriteReason(int folderFd, const std::string& name, const QString& reason) {
  UniqueFd file = ReplaceWithNewFile(folderFd, name);
  if (!file.IsOpen()) return;
  const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + reason.toUtf8();
  DurableFiles::WriteAll(file.Get(),
                         std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())),
                         name);
  DurableFiles::Close(file, name);
}

}  // namespace

void CompareExportPlaceholders::WriteMissingPlaceholder(const QString& sideFolder,
                                                        const QString& item,
                                                        const QString& reason) {
  try {
    const ConfinedDirectory side(QFile::encodeName(sideFolder).toStdString());
    std::string leaf;
    const UniqueFd parent =
        side.OpenParent(QFile::encodeName(item).toStdString(), /*createMissing=*/true, leaf);
    try {
      WriteReason(parent.Get(), leaf + kReasonFileName, reason);
    } catch (...) {
      // The empty item is still worth writing: the tool then finds the path at least.
    }
    UniqueFd empty = ReplaceWithNewFile(parent.Get(), leaf);
    if (empty.IsOpen()) empty.Close();
  } catch (...) {
    // A placeholder is a courtesy: the export goes on without it.
  }
}

void CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(const QString& sideFolder,
                                                                 const QString& item,
                                                                 const QString& reason) {
  try {
    const ConfinedDirectory side(QFile::encodeName(sideFolder).toStdString());
    const UniqueFd folder =
        side.OpenDirectory(QFile::encodeName(item).toStdString(), /*createMissing=*/true);
    WriteReason(folder.Get(), kReasonFileName, reason);
  } catch (...) {
    // As above: left out, the export goes on.
  }
}

}  // namespace kovra::gui
