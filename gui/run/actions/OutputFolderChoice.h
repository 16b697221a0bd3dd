#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kovra::gui {

// Asks for an output folder (title, owner window) and returns its local path, or none when the
// user picked nothing. Throws for a picker that failed.
using FolderPicker = std::function<std::optional<QString>(QWidget* window, const QString& title)>;

// Chooses and checks the empty output folder of an extraction: it must not be the repository
// folder or lie inside it, and an existing one must hold nothing (hidden names included). Shows
// the matching message (only with an owner window) and gives none when the folder cannot be used.
// UI thread; blocking while the picker and the dialogs are open.
class OutputFolderChoice {
 public:
  // The toolkit's folder picker.
  static FolderPicker SystemPicker();
  static std::optional<QString> Choose(QWidget* owner, QWidget* window, const QString& workspace,
                                       const FolderPicker& picker);
  // `path` equals `directory` or lies under it, both made absolute ("/" appended before the
  // prefix test, so a sibling .kovra2 is not under .kovra); case-sensitive.
  static bool IsUnderDirectory(const QString& path, const QString& directory);
};

}  // namespace kovra::gui
