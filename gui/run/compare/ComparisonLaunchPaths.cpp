/*
 * Path helpers that answer bad input with an empty optional or by doing nothing: one keeps a
 * relative path inside its root by comparing cleaned text, one reads a file's size, one removes a
 * folder tree.
 */
#include "gui/run/compare/ComparisonLaunchPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace kovra::gui {

std::optional<QString> ComparisonLaunchPaths::TryResolveWorkspacePathSafe(const QString& root,
                                                                         const QString& relativePath) {
  // A blank root would otherwise resolve to the current directory.
  if (root.trimmed().isEmpty()) return std::nullopt;
  const QString absoluteRoot = QDir::cleanPath(QDir(root).absolutePath());
  QString relative = relativePath;
  while (relative.startsWith(QLatin1Char('/'))) relative.remove(0, 1);
  // Cleaning folds ".." before the comparison: root "/w" with "../x" becomes "/x" and is rejected.
  const QString full = QDir::cleanPath(absoluteRoot + QLatin1Char('/') + relative);
  // The slash keeps "/work2" from passing as a path inside "/work"; the root "/" has it already.
  const QString rootWithSlash =
      absoluteRoot.endsWith(QLatin1Char('/')) ? absoluteRoot : absoluteRoot + QLatin1Char('/');
  if (full == absoluteRoot || full.startsWith(rootWithSlash)) return full;
  return std::nullopt;
}

std::optional<qint64> ComparisonLaunchPaths::TryGetFileSizeBytes(const QString& path, bool isFolder) {
  if (isFolder || path.trimmed().isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  return info.size();
}

void ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(const QString& folder) {
  namespace fs = std::filesystem;
  if (folder.trimmed().isEmpty()) return;
  const fs::path root(QFile::encodeName(folder).toStdString());
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a folder is left alone.
  if (!fs::is_directory(fs::symlink_status(root, error))) return;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, error);
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // The iterator enters a folder only at the next increment, so owner access added here comes in
    // time to list it and delete its entries.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // nofollow: a folder swapped for a link since it was listed is not made writable.
      fs::permissions(it->path(), fs::perms::owner_all,
                      fs::perm_options::add | fs::perm_options::nofollow, ignored);
    }
  }
  // Tried even if the walk stopped at an error; a failure stays in error and is not reported.
  fs::remove_all(root, error);
}

}  // namespace kovra::gui
