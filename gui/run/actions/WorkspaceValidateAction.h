#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Re-checks file contents of a snapshot, or of chosen files and folders of it, against their
// hashes with `kovra validate`; every exit code but 0 is reported as failed. No confirmation.
// Holds the window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceValidateAction {
 public:
  struct ValidateItem {
    QString RelativePath;  // blank: the whole snapshot
    bool IsDirectory = false;
    bool operator==(const ValidateItem&) const = default;
  };

  explicit WorkspaceValidateAction(CommandService& commands) : commands_(commands) {}

  void TryValidate(QWidget* owner, const QString& workspace, const QString& space,
                   const QString& relativePath, bool isDirectory, const QString& selector, ActionDone done = {});
  void TryValidateMany(QWidget* owner, const QString& workspace, const QString& space,
                       const std::vector<ValidateItem>& items, const QString& selector, ActionDone done = {});

  // A blank item stands for the whole snapshot; trailing "/" go, so "docs" and "docs/" are one.
  // Throws ArgumentError naming the first bad item.
  static std::vector<ValidateItem> NormalizeAndValidateItems(const std::vector<ValidateItem>& items);
  // "validate", ["--space", space], selector, then "--dir" or "--path" per item (none for the
  // whole snapshot).
  static QStringList BuildValidateArgList(const QString& space, const QString& selector,
                                          const std::vector<ValidateItem>& items);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
