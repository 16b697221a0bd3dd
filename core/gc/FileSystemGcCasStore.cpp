#include "core/gc/FileSystemGcCasStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/FileErrors.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UniqueDir.h"

namespace kovra {

bool FileSystemGcCasStore::IsReparsePointBestEffort(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return true;
  return S_ISLNK(st.st_mode);
}

Generator<GcCasEntry> FileSystemGcCasStore::EnumerateAll(std::string workspaceRoot,
                                                         std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  }
  const std::string root = KovraPaths::GetCasStoreRoot(workspaceRoot);
  struct stat rootStat {};
  if (::stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) co_return;
  std::vector<std::string> stack;
  stack.reserve(256);
  stack.push_back(root);
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    std::vector<std::string> files;
    {
      UniqueDir dir = UniqueDir::Open(folder);
      if (!dir.IsOpen()) FileErrors::ThrowForErrno(errno, "list the chunk store folder", folder);
      for (;;) {
        const dirent* entry = dir.Next();
        if (entry == nullptr) {
          if (errno != 0) FileErrors::ThrowForErrno(errno, "list the chunk store folder", folder);
          break;
        }
        const std::string_view name = entry->d_name;
        const std::string full = folder + "/" + std::string(name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          type = ::lstat(full.c_str(), &st) != 0 ? DT_UNKNOWN
                 : S_ISDIR(st.st_mode)           ? DT_DIR
                 : S_ISLNK(st.st_mode)           ? DT_LNK
                                                 : DT_REG;
        }
        if (type == DT_DIR) {
          ThrowIfCancellationRequested(stop);
          if (!IsReparsePointBestEffort(full)) stack.push_back(full);
          continue;
        }
        if (name.size() > 4 && name.substr(name.size() - 4) == ".zst") files.push_back(full);
      }
    }
    // One folder's file names at a time: a chunk folder holds a bounded share of the store.
    for (auto& path : files) {
      ThrowIfCancellationRequested(stop);
      const std::string_view name = std::string_view(path).substr(folder.size() + 1);
      std::string id(name.substr(0, name.size() - 4));
      if (AsciiText::IsBlank(id)) continue;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) FileErrors::ThrowForErrno(errno, "read the length of the chunk file", path);
      GcCasEntry entry{std::move(id), std::move(path), static_cast<std::int64_t>(st.st_size)};
      co_yield std::move(entry);
    }
  }
}

bool FileSystemGcCasStore::Delete(const std::string& workspaceRoot, const GcCasEntry& entry,
                                  std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // Only files inside the chunk store are ever removed, whatever a spill record says.
  if (!KovraPaths::IsUnderDirectory(entry.FilePath, KovraPaths::GetCasStoreRoot(workspaceRoot))) {
    return false;
  }
  return ::unlink(entry.FilePath.c_str()) == 0;
}

}  // namespace kovra
