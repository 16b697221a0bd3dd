#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/launch/MainViewWindows.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/shell/MainWindow.h"
#include "gui/support/Eventually.h"

namespace kovra::test {

// A main view in a shown main window, on a state of its own (never the process-wide one) and
// with pickers that pick what the test says (nothing by default), so no real file dialog opens.
class MainViewFixture : public ::testing::Test {
 protected:
  ~MainViewFixture() override {
    modelTester_.reset();
    window_.reset();
  }

  // Builds and shows the view; `extractFolder` is what the extract command's picker picks.
  gui::MainView& Show(std::optional<QString> extractFolder = std::nullopt) {
    base_ = std::make_unique<gui::MainViewComposition>(gui::GuiCompositionRoot::CreateMainViewComposition());
    const gui::MainViewServices& s = base_->Services;
    const gui::MainViewActions& a = base_->Actions;
    const gui::FolderPicker extract = [extractFolder](QWidget*, const QString&) { return extractFolder; };
    const gui::MainViewComposition composition{
        gui::MainViewServices{state_, s.Commands, s.Paths, s.IndexService, s.ManifestStore,
                              s.SnapshotNotes, s.AutosaveSettings},
        gui::MainViewActions{
            .WorkspaceInit = a.WorkspaceInit,
            .WorkspaceSave = a.WorkspaceSave,
            .WorkspaceAutosave = a.WorkspaceAutosave,
            .WorkspaceAutonote = a.WorkspaceAutonote,
            .WorkspaceExtract = std::make_shared<gui::WorkspaceExtractOutputAction>(*s.Commands, extract),
            .WorkspaceFuse = a.WorkspaceFuse,
            .WorkspaceRepair = a.WorkspaceRepair,
            .WorkspaceVerify = a.WorkspaceVerify,
            .WorkspaceValidate = a.WorkspaceValidate,
            .WorkspaceEditSpace = a.WorkspaceEditSpace,
            .WorkspaceRestore = a.WorkspaceRestore,
            .WorkspaceRestorePath = a.WorkspaceRestorePath,
            .WorkspaceDelete = a.WorkspaceDelete,
            .WorkspaceConfig = a.WorkspaceConfig,
            .WorkspaceGc = a.WorkspaceGc,
            .WorkspaceOpen = a.WorkspaceOpen,
            .WorkspaceOpenExtracted = a.WorkspaceOpenExtracted,
            .WorkspaceDiff = a.WorkspaceDiff,
        }};
    gui::WorkspacePickers pickers{
        .PickFolder = [this](QWidget*, const QString& title) {
          pickerTitles_ << title;
          if (pickerFails_) throw std::runtime_error("The picker broke.");
          return pickedFolder_;
        },
        .PickFiles = [this](QWidget*, const QString& title, const QString& start) {
          pickerTitles_ << title;
          pickerStarts_ << start;
          if (pickerFails_) throw std::runtime_error("The picker broke.");
          return pickedFiles_;
        },
        .PickFolders = [this](QWidget*, const QString& title, const QString& start) {
          pickerTitles_ << title;
          pickerStarts_ << start;
          if (pickerFails_) throw std::runtime_error("The picker broke.");
          return pickedFolders_;
        },
    };
    view_ = new gui::MainView(composition, pickers);
    gui::MainViewWindows::Serve(*view_, composition);
    modelTester_ = std::make_unique<QAbstractItemModelTester>(
        view_->findChild<QListView*>(QStringLiteral("SnapshotList"))->model(),
        QAbstractItemModelTester::FailureReportingMode::Fatal);
    window_ = std::make_unique<gui::MainWindow>(view_);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The start-up flow runs once the window has appeared.
    QCoreApplication::processEvents();
    return *view_;
  }

  // Opens `folder` as the state's working folder and waits until `rows` snapshots are listed.
  // Opens `folder` and waits for its `rows` snapshots and, as a reload selects the newest one a
  // pass after filling the list, for that selection too.
  void Open(const QString& folder, int rows) {
    state_->SetWorkspacePath(folder);
    EXPECT_TRUE(test::Eventually(
        [&] { return List().model()->rowCount() == rows && (rows == 0 || view_->PrimarySnapshot() != nullptr); }))
        << "rows: " << List().model()->rowCount() << " of " << rows;
  }

  template <typename T>
  T& Find(const char* name) {
    T* child = view_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }
  QListView& List() { return Find<QListView>("SnapshotList"); }
  const gui::SnapshotListModel& Model() {
    return *qobject_cast<const gui::SnapshotListModel*>(List().model());
  }
  QString Text(const char* label);

  // The menu item at `path` ("Workspace", "Save", "Save (Full Scan)"), access keys ignored.
  QAction* MenuItem(const QStringList& path);
  // The snapshot menu's item at `path`.
  QAction* CardMenuItem(const QStringList& path);
  // Clicks the card of `row` as a user does (in the list, a click toggles a card's selection).
  void ClickCard(int row);

  std::shared_ptr<gui::AppStateService> state_ = std::make_shared<gui::AppStateService>();
  std::optional<QString> pickedFolder_;
  QStringList pickedFiles_;
  QStringList pickedFolders_;
  QStringList pickerTitles_;
  QStringList pickerStarts_;
  // Every picker throws instead of picking.
  bool pickerFails_ = false;
  std::unique_ptr<gui::MainViewComposition> base_;
  gui::MainView* view_ = nullptr;
  std::unique_ptr<gui::MainWindow> window_;
  // Watches the snapshot list's model through every test.
  std::unique_ptr<QAbstractItemModelTester> modelTester_;
};

}  // namespace kovra::test
