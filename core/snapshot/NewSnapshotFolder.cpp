#include "core/snapshot/NewSnapshotFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/common/DurableFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/RepositoryFolders.h"
#include "core/common/SafeFs.h"
#include "core/snapshot/NoteService.h"

namespace kovra {

NewSnapshotFolder::NewSnapshotFolder(const std::string& workspaceRoot, const std::string& space,
                                     const std::optional<std::string>& message,
                                     std::stop_token stop)
    : snapshotId_(KovraSnapshotIdGenerator::CreateForWorkspace(workspaceRoot, space)),
      path_(KovraPaths::GetSnapshotIdPath(workspaceRoot, space, snapshotId_)),
      notePath_(KovraPaths::GetNotePath(path_)) {
  // The space's folder is reached without following links, so the snapshot folder is never
  // made behind a link planted there.
  const UniqueFd spaceFolder = RepositoryFolders::OpenFolder(DurableFiles::ParentOf(path_));
  if (::mkdirat(spaceFolder.Get(), snapshotId_.c_str(), 0777) != 0) {
    throw IoError("Failed to create the snapshot folder '" + path_ + "': " +
                  (errno == EEXIST ? std::string("it already exists") : std::strerror(errno)) +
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

void NewSnapshotFolder::Remove() noexcept {
  if (!created_ || kept_) return;
  created_ = false;
  try {
    SafeFs::DeleteTreeNoFollowSymlink(path_);
  } catch (...) {
    // A folder without a row is left for the next save's recovery.
  }
}

}  // namespace kovra
