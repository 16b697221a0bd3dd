#include "core/gc/GcFileCleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/fs/SafeFs.h"

namespace kovra {

namespace fs = std::filesystem;

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> GcFileCleanup::TryClearTempRootBestEffort(std::string_view workspaceRoot,
                                                                   std::stop_token stop,
                                                                   int workers) {
  std::vector<std::string> kept;
  try {
    if (stop.stop_requested() || AsciiText::IsBlank(workspaceRoot)) return kept;
    const std::string tempRoot = KovraPaths::GetTempRoot(workspaceRoot);
    if (!FolderProbe::IsRealDirectory(tempRoot)) return kept;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::string full = it->path().string();
      if (FolderProbe::IsRealDirectory(full)) {
        folders.push_back(full);
      } else if (name != kSpaceRenameJournalName) {
        files.push_back(full);
      }
    }
    for (const auto& file : files) {
      if (stop.stop_requested()) return kept;
      SafeFs::TryDeleteFile(file);
    }
    for (const auto& folder : folders) {
      if (stop.stop_requested()) return kept;
      if (folder == KovraPaths::GetRestoreStashRoot(workspaceRoot)) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
          kept.push_back(it->path().string());
        }
        TryDeleteDirectoryIfEmptyBestEffort(folder);
        continue;
      }
      SafeFs::DeleteTreeNoFollowSymlink(folder, workers, stop);
    }
  } catch (...) {
    // Clearing scratch space is a courtesy; the collection goes on without it.
  }
  return kept;
}

GcFileCleanup::BadFileCounts GcFileCleanup::ScanAndPurgeBadCasFiles(
    std::string_view workspaceRoot, bool remove, std::stop_token stop) {
  BadFileCounts counts;
  try {
    const std::string casRoot = KovraPaths::GetCasStoreRoot(workspaceRoot);
    if (!FolderProbe::IsRealDirectory(casRoot)) return counts;
    std::error_code ec;
    fs::recursive_directory_iterator it(casRoot, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      if (stop.stop_requested()) break;
      const std::string name = it->path().filename().string();
      if (!EndsWith(name, ".zst.bad")) continue;
      const std::string path = it->path().string();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        ++counts.Found;
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      ++counts.Found;
      counts.FoundBytes += st.st_size;
      if (!remove) continue;
      if (::unlink(path.c_str()) == 0) {
        ++counts.Deleted;
        counts.DeletedBytes += st.st_size;
      }
    }
  } catch (...) {
    // The counts reached so far are the answer.
  }
  return counts;
}

void GcFileCleanup::TryDeleteDirectoryBestEffort(std::string_view path, int workers,
                                                 std::stop_token stop) noexcept {
  try {
    if (AsciiText::IsBlank(path) || !FolderProbe::IsRealDirectory(std::string(path))) return;
    SafeFs::DeleteTreeNoFollowSymlink(path, workers, stop);
  } catch (...) {
  }
}

void GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort(std::string_view path) noexcept {
  try {
    if (AsciiText::IsBlank(path)) return;
    // rmdir removes only an empty folder, so an entry created meanwhile keeps it.
    (void)SafeFs::TryRemoveEmptyDirectory(path);
  } catch (...) {
  }
}

}  // namespace kovra
