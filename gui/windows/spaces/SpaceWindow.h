#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/windows/spaces/SpaceItem.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kovra::gui {

// The "Spaces" dialog: lists the spaces of one workspace with the current one marked, and creates,
// renames, switches to and deletes spaces through the space action, which runs `kovra space ...`
// and shows every validation and failure message itself. After each successful command the list
// is read again and the current space selected. The window writes nothing itself.
//
// The first listing starts once the window is first shown, so a message about an unusable
// workspace has a visible owner. Only the newest listing is applied: one that a later listing
// overtook is dropped. While one of its commands runs the command buttons are disabled; a window
// closed mid-command cancels the command and is not called back. Errors of the runner itself
// (another command running, kovra not starting) are shown as the command's failure. The action is not owned
// and must outlive the window. UI thread only.
class SpaceWindow : public QDialog {
  Q_OBJECT

 public:
  // A null action lists nothing and makes every command do nothing.
  SpaceWindow(const QString& workspaceRoot, WorkspaceEditSpaceAction* editSpace, QWidget* owner = nullptr);

  // Lists the spaces again and selects the current one (else the first row).
  void ReloadSpaces();
  std::optional<SpaceItem> GetSelected() const;
  std::vector<SpaceItem> Items() const { return items_; }

  void CreateButton_Click();
  void RenameButton_Click();
  void SwitchButton_Click();
  void DeleteButton_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildLayout();
  void ShowItems(const std::vector<SpaceItem>& items);
  void UpdateRowLooks();
  void OnRowMenuRequested(const QPoint& position);
  using StartCommand = std::function<void(const WorkspaceEditSpaceAction::CommandDone&)>;

  // Starts one command of the action unless one runs already, with the command buttons disabled
  // until it has ended; `onSuccess` follows a command that succeeded.
  void RunCommand(const QString& failedTitle, const StartCommand& start,
                  const std::function<void()>& onSuccess);
  void SetCommandRunning(bool running);
  void PostFocusList();

  QString workspaceRoot_;
  WorkspaceEditSpaceAction* editSpace_;
  std::vector<SpaceItem> items_;
  bool commandRunning_ = false;
  bool firstListingStarted_ = false;
  unsigned listingGeneration_ = 0;

  QListWidget* spacesList_ = nullptr;
  QLineEdit* newSpaceNameBox_ = nullptr;
  QLineEdit* renameNewNameBox_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QPushButton* renameButton_ = nullptr;
  QPushButton* switchButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace kovra::gui
