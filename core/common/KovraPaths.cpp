#include "core/common/KovraPaths.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {
namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw IoError("The current directory could not be determined.");
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Makes `path` absolute against the current directory and folds ".", ".." and repeated
// separators, without resolving symbolic links. Keeps a trailing "/" when the text had one.
std::string FullPath(std::string_view path) {
  std::string joined = !path.empty() && path.front() == '/'
                           ? std::string(path)
                           : KovraPaths::Combine(CurrentDirectory(), path);
  const bool trailingSlash = joined.size() > 1 && joined.back() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const auto part : parts) {
    result.push_back('/');
    result.append(part);
  }
  if (result.empty()) return "/";
  if (trailingSlash) result.push_back('/');
  return result;
}

std::string Kovra(std::string_view w) { return KovraPaths::GetKovraRoot(w); }

}  // namespace

std::string KovraPaths::Combine(std::string_view left, std::string_view right) {
  if (left.empty()) return std::string(right);
  std::string result(left);
  if (result.back() != '/') result.push_back('/');
  result.append(right);
  return result;
}

std::string KovraPaths::NormalizeRoot(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  std::string full = FullPath(workspaceRoot);
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

std::string KovraPaths::ToFullPathIfRelative(std::string_view workspaceRoot,
                                             std::string_view path) {
  if (AsciiText::IsBlank(path) || path.front() == '/') return std::string(path);
  return FullPath(Combine(NormalizeRoot(workspaceRoot), path));
}

void KovraPaths::EnsureValidName(std::string_view name, const char* paramName) {
  if (AsciiText::IsBlank(name)) throw ArgumentError("Name must not be null or empty.", paramName);
  if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos ||
      name == "." || name == "..") {
    throw ArgumentError("Name contains invalid characters for a file/folder name.", paramName);
  }
}

std::string KovraPaths::ResolveSpaceName(std::string_view workspaceRoot,
                                         std::string_view requestedSpace) {
  if (!AsciiText::IsBlank(requestedSpace)) return std::string(requestedSpace);
  // A missing or unreadable pointer means the default space; a refused one (a link, a FIFO)
  // passes on.
  if (const auto text = SmallTextFile::TryReadAll(GetCurrentSpaceFilePath(workspaceRoot))) {
    std::string_view content = *text;
    if (AsciiText::StartsWith(content, "\xEF\xBB\xBF")) content.remove_prefix(3);
    const std::string_view name = AsciiText::Trim(content);
    if (!name.empty()) return std::string(name);
  }
  return "main";
}

bool KovraPaths::IsUnderDirectory(std::string_view path, std::string_view directory) {
  if (AsciiText::IsBlank(path) || AsciiText::IsBlank(directory)) return false;
  const std::string fullPath = FullPath(path);
  std::string fullDirectory = FullPath(directory);
  if (fullDirectory.back() != '/') fullDirectory.push_back('/');
  return fullPath.size() > fullDirectory.size() && AsciiText::StartsWith(fullPath, fullDirectory);
}

std::string KovraPaths::GetKovraRoot(std::string_view w) {
  return Combine(NormalizeRoot(w), ".kovra");
}
std::string KovraPaths::GetLockPath(std::string_view w) { return Combine(Kovra(w), ".lock"); }
std::string KovraPaths::GetConfigFilePath(std::string_view w) {
  return Combine(Kovra(w), "config.json");
}
std::string KovraPaths::GetActivityRoot(std::string_view w) {
  return Combine(Kovra(w), "activity");
}
std::string KovraPaths::GetActivityDbPath(std::string_view w) {
  return Combine(GetActivityRoot(w), "activity.db");
}
std::string KovraPaths::GetActivitySettingsPath(std::string_view w) {
  return Combine(GetActivityRoot(w), "settings.json");
}
std::string KovraPaths::GetStoreRoot(std::string_view w) { return Combine(Kovra(w), "store"); }
std::string KovraPaths::GetManifestsRoot(std::string_view w) {
  return Combine(GetStoreRoot(w), "manifests");
}
std::string KovraPaths::GetManifestDbPath(std::string_view w) {
  return Combine(GetManifestsRoot(w), "manifest.db");
}
std::string KovraPaths::GetCasStoreRoot(std::string_view w) {
  return Combine(GetStoreRoot(w), "cas");
}
std::string KovraPaths::GetTreeStoreRoot(std::string_view w) {
  return Combine(GetStoreRoot(w), "trees");
}
std::string KovraPaths::GetFileMetaDbPath(std::string_view w) {
  return Combine(GetStoreRoot(w), "filemeta.db");
}
std::string KovraPaths::GetRepairRoot(std::string_view w) {
  return Combine(GetStoreRoot(w), "repair");
}
std::string KovraPaths::GetRepairDbPath(std::string_view w) {
  return Combine(GetRepairRoot(w), "repair.db");
}
std::string KovraPaths::GetRepairCasRoot(std::string_view w) {
  return Combine(GetRepairRoot(w), "cas");
}
std::string KovraPaths::GetRepairShardRoot(std::string_view w) {
  return Combine(GetRepairRoot(w), "shards");
}
std::string KovraPaths::GetTempRoot(std::string_view w) { return Combine(Kovra(w), "tmp"); }
std::string KovraPaths::GetRestoreStashRoot(std::string_view w) {
  return Combine(GetTempRoot(w), "restore-stash");
}
std::string KovraPaths::GetRepairTempRoot(std::string_view w) {
  return Combine(GetTempRoot(w), "repair");
}
std::string KovraPaths::GetRepairRunTempRoot(std::string_view w) {
  return Combine(GetTempRoot(w), "repair-run");
}
std::string KovraPaths::GetSnapshotsRoot(std::string_view w) {
  return Combine(Kovra(w), "snapshots");
}
std::string KovraPaths::GetCurrentSpaceFilePath(std::string_view w) {
  return Combine(GetSnapshotsRoot(w), "current");
}

std::string KovraPaths::GetSnapshotsSpacePath(std::string_view w, std::string_view spaceName) {
  EnsureValidName(spaceName, "spaceName");
  return Combine(GetSnapshotsRoot(w), spaceName);
}

std::string KovraPaths::GetSnapshotIdPath(std::string_view w, std::string_view spaceName,
                                          std::string_view snapshotId) {
  EnsureValidName(spaceName, "spaceName");
  EnsureValidName(snapshotId, "snapshotId");
  return Combine(GetSnapshotsSpacePath(w, spaceName), snapshotId);
}

std::string KovraPaths::GetNotePath(std::string_view snapshotIdRoot) {
  if (AsciiText::IsBlank(snapshotIdRoot)) {
    throw ArgumentError("snapshotIdRoot must not be null or empty.", "snapshotIdRoot");
  }
  return Combine(FullPath(snapshotIdRoot), "note.md");
}

}  // namespace kovra
