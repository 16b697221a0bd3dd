#include "core/cas/manifestdb/NoteOnlySnapshotFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

// The note and the temporary file of its durable replace (".note.md.<hex>.tmp").
bool IsNoteEntry(std::string_view name) {
  return name == "note.md" || TemporaryFileNames::IsReplaceOf(name, "note.md");
}

// The folder's entries when each is the note or its temporary file (none is a folder); none
// otherwise.
std::optional<std::vector<std::string>> NoteEntries(UniqueDir& dir) {
  std::vector<std::string> entries;
  while (const dirent* entry = dir.Next()) {
    struct stat info {};
    if (!IsNoteEntry(entry->d_name) ||
        ::fstatat(dir.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(info.st_mode)) {
      return std::nullopt;
    }
    entries.emplace_back(entry->d_name);
  }
  return entries;
}

}  // namespace

bool NoteOnlySnapshotFolder::HoldsOnlyNote(int spaceFd, const std::string& snapshotId) noexcept {
  try {
    UniqueDir dir = UniqueDir::OpenAt(spaceFd, snapshotId.c_str());
    return dir.IsOpen() && NoteEntries(dir).has_value();
  } catch (...) {
    return false;
  }
}

bool NoteOnlySnapshotFolder::RemoveIfOnlyNote(int spaceFd, const std::string& snapshotId) noexcept {
  try {
    UniqueDir dir = UniqueDir::OpenAt(spaceFd, snapshotId.c_str());
    if (!dir.IsOpen()) return false;
    const auto entries = NoteEntries(dir);
    if (!entries) return false;
    for (const auto& entry : *entries) {
      if (::unlinkat(dir.Fd(), entry.c_str(), 0) != 0) return false;
    }
    return ::unlinkat(spaceFd, snapshotId.c_str(), AT_REMOVEDIR) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace kovra
