#include "core/snapshot/NewSnapshotFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/SafeFs.h"
#include "core/snapshot/NewSnapshotMarkers.h"
#include "core/snapshot/NoteService.h"

namespace kovra {

NewSnapshotFolder::NewSnapshotFolder(const std::string& workspaceRoot, const std::string& space,
                                     const std::optional<std::string>& message,
                                     std::stop_token stop)
    : workspaceRoot_(workspaceRoot),
      snapshotId_(KovraSnapshotIdGenerator::CreateForWorkspace(workspaceRoot, space)),
      path_(KovraPaths::GetSnapshotIdPath(workspaceRoot, space, snapshotId_)),
      notePath_(KovraPaths::GetNotePath(path_)) {
  // The space's folder is reached without following links, so the snapshot folder is never
  // made behind a link planted there.
  const UniqueFd spaceFolder = RepositoryFolders::OpenFolder(DurableFiles::ParentOf(path_));
  NewSnapshotMarkers::Mark(workspaceRoot_, snapshotId_);
  if (::mkdirat(spaceFolder.Get(), snapshotId_.c_str(), 0777) != 0) {
    const int error = errno;
    NewSnapshotMarkers::Unmark(workspaceRoot_, snapshotId_);
    throw IoError("Failed to create the snapshot folder '" + path_ + "': " +
                  (error == EEXIST ? std::string("it already exists") : std::strerror(error)) +
                  ".");
  }
  created_ = true;
  try {
    if (message) {
      NoteService::Write(notePath_,
                         NoteService::WriteOptions{.Text = *message,
                                                   .FromFile = std::nullopt,
                                                   .Overwrite = true,
                                                   .EnsureUtf8Bom = true,
                                                   .UseCrLf = true},
                         stop);
    } else {
      NoteService::Ensure(notePath_, true, stop);
    }
  } catch (...) {
    Remove();
    throw;
  }
}

NewSnapshotFolder::~NewSnapshotFolder() { Remove(); }

void NewSnapshotFolder::Keep() noexcept {
  if (kept_) return;
  kept_ = true;
  if (created_) NewSnapshotMarkers::Unmark(workspaceRoot_, snapshotId_);
}

void NewSnapshotFolder::Remove() noexcept {
  if (!created_ || kept_) return;
  created_ = false;
  try {
    SafeFs::DeleteTreeNoFollowSymlink(path_);
    std::error_code error;
    if (std::filesystem::symlink_status(path_, error).type() ==
        std::filesystem::file_type::not_found) {
      NewSnapshotMarkers::Unmark(workspaceRoot_, snapshotId_);
    }
  } catch (...) {
    // A folder without a row is left, with its marker, for the next save's recovery.
  }
}

}  // namespace kovra
