#include "core/snapshot/NewSnapshotFolder.h"

#include <filesystem>
#include <system_error>

#include "core/common/ConfinedStore.h"
#include "core/common/DurableFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/SafeFs.h"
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
  ConfinedStore::OpenFolder(KovraPaths::GetKovraRoot(workspaceRoot),
                            DurableFiles::ParentOf(path_), false);
  NewSnapshotMarkers::Mark(workspaceRoot_, snapshotId_);
  std::error_code error;
  if (!std::filesystem::create_directory(path_, error)) {
    NewSnapshotMarkers::Unmark(workspaceRoot_, snapshotId_);
    throw IoError("Failed to create the snapshot folder '" + path_ + "': " +
                  (error ? error.message() : std::string("it already exists")) + ".");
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
