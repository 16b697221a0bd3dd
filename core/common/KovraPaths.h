#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The repository's folder layout, written down once. W is the workspace (the working folder that
// holds the repository), R = W/.kovra. Stateless; creates nothing on disk; the only file it reads
// is the current-space file (ResolveSpaceName). Every W-based operation starts with
// NormalizeRoot and fails with ArgumentError ("workspaceRoot") for a blank W.
class KovraPaths {
 public:
  static std::string NormalizeRoot(std::string_view workspaceRoot);
  static std::string ToFullPathIfRelative(std::string_view workspaceRoot, std::string_view path);
  // Accepts one path component: not blank, no NUL or "/", and not "." or "..".
  static void EnsureValidName(std::string_view name, const char* paramName);
  // A non-blank request as passed; else the trimmed current-space file; else "main" (also for
  // an unreadable file). Throws only RefusedFileError, for a pointer that is a link, not a
  // regular file or oversized.
  static std::string ResolveSpaceName(std::string_view workspaceRoot,
                                      std::string_view requestedSpace = {});
  // Whether `path` lies strictly below `directory`, compared as text after making both full.
  static bool IsUnderDirectory(std::string_view path, std::string_view directory);

  static std::string GetKovraRoot(std::string_view w);
  static std::string GetLockPath(std::string_view w);
  static std::string GetConfigFilePath(std::string_view w);
  static std::string GetActivityRoot(std::string_view w);
  static std::string GetActivityDbPath(std::string_view w);
  static std::string GetActivitySettingsPath(std::string_view w);
  static std::string GetStoreRoot(std::string_view w);
  static std::string GetManifestsRoot(std::string_view w);
  static std::string GetManifestDbPath(std::string_view w);
  static std::string GetCasStoreRoot(std::string_view w);
  static std::string GetTreeStoreRoot(std::string_view w);
  static std::string GetFileMetaDbPath(std::string_view w);
  static std::string GetRepairRoot(std::string_view w);
  static std::string GetRepairDbPath(std::string_view w);
  static std::string GetRepairCasRoot(std::string_view w);
  static std::string GetRepairShardRoot(std::string_view w);
  static std::string GetTempRoot(std::string_view w);
  // R/tmp/restore-stash: the stashes and journals of restore runs, which hold the user's files.
  static std::string GetRestoreStashRoot(std::string_view w);
  static std::string GetRepairTempRoot(std::string_view w);
  static std::string GetRepairRunTempRoot(std::string_view w);
  static std::string GetSnapshotsRoot(std::string_view w);
  static std::string GetCurrentSpaceFilePath(std::string_view w);
  static std::string GetSnapshotsSpacePath(std::string_view w, std::string_view spaceName);
  static std::string GetSnapshotIdPath(std::string_view w, std::string_view spaceName,
                                       std::string_view snapshotId);
  static std::string GetNotePath(std::string_view snapshotIdRoot);

  // Joins two path parts with one "/" between them.
  static std::string Combine(std::string_view left, std::string_view right);
};

}  // namespace kovra
