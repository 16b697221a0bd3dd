#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kovra::gui {

// Maps a working folder to the repository files the desktop program reads directly. Names that
// come from the user or the repository (space, snapshot id) must each be one path component, so
// a path built here never leaves the repository folder. Stateless; any thread.
class KovraGuiPathService {
 public:
  // <workspace>/.kovra/snapshots/<space>/<snapshot id>/note.md; the space is trimmed and is
  // "main" when blank, the id is used unchanged. Throws ArgumentError for a blank workspace and
  // for a space or id that is not a single path component ("..", "a/b", blank id).
  std::string GetNotePath(std::string_view workspace, std::string_view space,
                          std::string_view snapshotId) const;

  // The databases and the activity settings the desktop program reads, as absolute paths under
  // <workspace>/.kovra. Throw ArgumentError for a blank workspace; nothing is tested for
  // existence.
  std::string GetManifestDbPath(std::string_view workspace) const;
  std::string GetRepairDbPath(std::string_view workspace) const;
  std::string GetActivityDbPath(std::string_view workspace) const;
  std::string GetActivitySettingsPath(std::string_view workspace) const;

  // The folder holds a ".kovra" folder (links followed), so commands can run there.
  static bool WorkspaceLooksInitialized(const QString& workspace);
};

}  // namespace kovra::gui
