#include "gui/windows/compareexport/CompareExportStaging.h"

#include <QFile>
#include <QUuid>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/SafeFs.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/fs/UniqueFd.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"

namespace kovra::gui {
namespace {

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

UniqueFd OpenFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", path);
  return fd;
}

// The staging folder's entries, folders first; each group in listing order.
std::vector<std::string> ListFoldersFirst(const std::string& staging) {
  UniqueDir listing = UniqueDir::Open(staging, /*noFollow=*/true);
  if (!listing.IsOpen()) FileErrors::ThrowForErrno(errno, "list the folder", staging);
  std::vector<std::string> folders;
  std::vector<std::string> others;
  while (const dirent* entry = listing.Next()) {
    struct stat info {};
    const bool isFolder = fstatat(listing.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(info.st_mode);
    (isFolder ? folders : others).emplace_back(entry->d_name);
  }
  if (listing.Error() != 0) FileErrors::ThrowForErrno(listing.Error(), "list the folder", staging);
  folders.insert(folders.end(), others.begin(), others.end());
  return folders;
}

}  // namespace

QString CompareExportStaging::CreateStagingFolder(const QString& destination) {
  const QString prefix = destination + QStringLiteral("/.compare-export-working-");
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const QString path =
        prefix + QUuid::createUuid().toString(QUuid::Id128).toLower();
    const std::string encoded = Encoded(path);
    // mkdir never replaces: EEXIST covers a folder, a file and a link of that name alike.
    if (::mkdir(encoded.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) FileErrors::ThrowForErrno(errno, "create the folder", encoded);
  }
  throw IoError("Failed to create compare export working folder.");
}

void CompareExportStaging::PromoteStagingFolder(const QString& staging, const QString& destination,
                                                std::stop_token stop) {
  ThrowIfStopped(stop);
  const std::string stagingPath = Encoded(staging);
  const std::string destinationPath = Encoded(destination);
  std::vector<std::string> moved;
  UniqueFd destinationFd;
  try {
    destinationFd = OpenFolder(destinationPath);
    const UniqueFd stagingFd = OpenFolder(stagingPath);
    for (const std::string& name : ListFoldersFirst(stagingPath)) {
      ThrowIfStopped(stop);
      const std::string target = destinationPath + "/" + name;
      if (::renameat2(stagingFd.Get(), name.c_str(), destinationFd.Get(), name.c_str(),
                      RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) {
          throw IoError("Destination item already exists: " + target);
        }
        FileErrors::ThrowForErrno(errno, "move the folder entry to", target);
      }
      moved.push_back(name);
    }
    ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(staging);
  } catch (...) {
    // Only names this call created are removed: anything else in the destination stays.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      SafeFs::DeleteTreeNoFollowSymlinkAt(destinationFd.Get(), *it);
    }
    ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(staging);
    throw;
  }
}

}  // namespace kovra::gui
