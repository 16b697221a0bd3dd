#pragma once

#include <QString>

namespace kovra::gui {

// The shared rules for the workspace-relative paths that actions pass to `kovra`. Names are used
// byte-exact: "\" and ":" are ordinary characters of Linux names, so neither is rewritten or
// refused; only what could leave the working folder is.
class WorkspaceRelativePath {
 public:
  // `path` trimmed, with leading "./" pieces dropped. Throws ArgumentError "Absolute path is not
  // allowed: <original>" for a leading "/", "Invalid path is not allowed: <original>" when no
  // segment is left and "Path traversal is not allowed: <original>" for a "." or ".." segment.
  static QString Clean(const QString& path);
  // "D:" or "F:" and the path: one folder and one file of the same name are different items.
  static QString Key(const QString& path, bool isDirectory);
};

}  // namespace kovra::gui
