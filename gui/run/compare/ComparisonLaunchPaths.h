#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovra::gui {

// The path operations every comparison launcher shares: turning a workspace-relative path into a
// working-folder path that cannot leave the working folder, reading a side's size, and removing
// a scratch folder. Stateless; any thread.
class ComparisonLaunchPaths {
 public:
  // The absolute, normalised path of `relativePath` below `root`: leading "/" of the relative
  // path dropped, ".." resolved, the result required to be the root itself or below it (ordinal,
  // case-sensitive). None for a blank root or a path that leaves it. "\" is an ordinary name
  // character. The check is lexical: a symbolic link inside the working folder is the user's own.
  static std::optional<QString> TryResolveWorkspacePathSafe(const QString& root, const QString& relativePath);
  // The length of the regular file at `path` (links followed); none when `isFolder` is set, the
  // path is blank, or no file can be read there.
  static std::optional<qint64> TryGetFileSizeBytes(const QString& path, bool isFolder = false);
  // Removes `folder` and everything below it, making read-only folders writable first so an
  // extracted copy can always go. Symbolic links are removed, never followed. Every failure is
  // swallowed; nothing happens when the folder does not exist.
  static void TryDeleteDirectoryBestEffort(const QString& folder);
};

}  // namespace kovra::gui
