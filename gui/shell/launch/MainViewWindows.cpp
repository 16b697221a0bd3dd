/*
 * Opens the secondary windows the main view asks for. Serve connects the view's signal to Open,
 * which builds the window for the request's kind, gives it its actions or services and passes it
 * to ShowMainViewWindow; diff windows go through OpenDiffWindow instead. The space, clean-up,
 * config and repair windows borrow actions of the main view's composition, while activity, fuse
 * and diff windows get a composition of their own. With an owner the call blocks until the window
 * closes, without one it returns once the window is shown.
 */
#include "gui/shell/launch/MainViewWindows.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <exception>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/shell/launch/ComparisonWindows.h"
#include "gui/shell/launch/FilesTabComparisonLauncher.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/windows/config/ConfigWindow.h"
#include "gui/windows/deletesnapshots/DeleteSnapshotsWindow.h"
#include "gui/windows/fuse/FuseWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/windows/mainview/MainViewWindowRequest.h"
#include "gui/windows/repair/RepairWindow.h"
#include "gui/windows/spaces/SpaceWindow.h"
#include "gui/windows/treediff/DiffWindow.h"

namespace kovra::gui {

namespace {

using Window = MainViewWindowRequest::Window;

// Takes over the window: WA_DeleteOnClose also makes exec delete it before returning, so callers
// must not touch the pointer after this call. Closed is connected first because exec returns too
// late for that.
void ShowMainViewWindow(const MainViewWindowRequest& request, QDialog* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (request.Closed) QObject::connect(window, &QDialog::finished, window, request.Closed);
  if (request.Owner == nullptr) {
    window->show();
    return;
  }
  window->exec();
}

// The repair window needs repair data: without any the user learns how to make it.
bool HasRepairData(const MainViewWindowRequest& request) {
  // Asks about the whole working folder, not request.Space: data for a different space is enough
  // to open the window.
  if (!ServiceFactory::RepairStore().ListSpaces(request.Workspace.toStdString()).empty()) return true;
  UserMessages::Inform(request.Owner, QStringLiteral("No repair data"), QStringLiteral("No repair data exists yet."),
                       QStringLiteral("Working folder:\n") + request.Workspace +
                           QStringLiteral("\n\nCreate repair data from a snapshot first.\nRight-click a "
                                          "snapshot in the snapshot list, then choose Repair Data... -> "
                                          "Prepare...."),
                       MessageWindowIcon::Info);
  return false;
}

// A window that cannot be built is reported under its own title.
void ReportOpenFailure(QWidget* owner, const QString& title) {
  // Call it from a catch block only; elsewhere std::current_exception() is null and there is no
  // error to describe.
  UserMessages::Inform(owner, title, UserMessages::ErrorMessageText(std::current_exception()),
                       UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
}

// Needs request.Diff to be set, which Open checks. With an owner the window is run to its end and
// deleted here; without one it outlives the call and deletes itself.
void OpenDiffWindow(const MainViewWindowRequest& request) {
  if (request.Owner != nullptr) {
    DiffWindow* window = ComparisonWindows::NewDiff(*request.Diff, request.Owner);
    // Limits the blocking to the owner's window and its parents; exec on a dialog with no modality
    // set would block the whole application.
    window->setWindowModality(Qt::WindowModal);
    window->exec();
    delete window;
    return;
  }
  DiffWindow* window = ComparisonWindows::NewDiff(*request.Diff, nullptr);
  window->SetDeleteWhenClosed(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Sized before it is moved, since the position depends on the final size. On a 1920x1040 area
    // at the origin the centre is (959, 519); an 800x600 window has its own centre at (399, 299)
    // and so moves to (560, 220).
    window->adjustSize();
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window->show();
}

}  // namespace

void MainViewWindows::Serve(MainView& view, const MainViewComposition& composition) {
  // The handler holds its own copy of the composition, so the caller's object may go away while
  // the view can still emit requests.
  QObject::connect(&view, &MainView::WindowRequested, &view,
                   [composition](const MainViewWindowRequest& request) { Open(request, composition); });
}

void MainViewWindows::Open(const MainViewWindowRequest& request, const MainViewComposition& composition) {
  const MainViewActions& actions = composition.Actions;
  const MainViewServices& services = composition.Services;
  QWidget* owner = request.Owner;
  switch (request.Kind) {
    case Window::Spaces:
      // The window gets a raw pointer to the action, not a share of it; ownership stays with the
      // composition. The Gc, Config and Repair cases do the same.
      ShowMainViewWindow(request, new SpaceWindow(request.Workspace, actions.WorkspaceEditSpace.get(), owner));
      return;
    case Window::Activity: {
      auto* window = new ActivityWindow(owner);
      window->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), request.Workspace);
      ShowMainViewWindow(request, window);
      return;
    }
    case Window::Gc: {
      auto* window = new GcWindow(owner);
      window->SetContext(actions.WorkspaceGc.get(), request.Workspace);
      ShowMainViewWindow(request, window);
      return;
    }
    case Window::Config: {
      auto* window = new ConfigWindow(owner);
      window->SetConfigAction(actions.WorkspaceConfig.get());
      window->SetWorkspacePath(request.Workspace);
      // Applied last, so the calls above cannot overwrite these values. Without a Config in the
      // request the window keeps what it has.
      if (request.Config) {
        window->SetZstdLevelUi(request.Config->ZstdLevel);
        window->SetParallelUi(request.Config->Parallel);
      }
      ShowMainViewWindow(request, window);
      return;
    }
    case Window::Repair: {
      // Checked before the window is built, so a refusal leaves nothing to delete.
      if (!HasRepairData(request)) return;
      auto* window = new RepairWindow(owner);
      window->SetContext(&ServiceFactory::RepairStore(), actions.WorkspaceRepair.get(), request.Workspace,
                         request.Space);
      ShowMainViewWindow(request, window);
      return;
    }
    case Window::Fuse:
      try {
        auto* window = new FuseWindow(GuiCompositionRoot::CreateFuseWindowComposition(), owner);
        // Connected before the window is shown, because with an owner the next call returns only
        // after it has closed. The launcher then opens the comparison the fuse window asks for.
        QObject::connect(window, &FuseWindow::ComparisonRequested, window, &FilesTabComparisonLauncher::Launch);
        ShowMainViewWindow(request, window);
      } catch (...) {
        ReportOpenFailure(owner, QStringLiteral("Fuse"));
      }
      return;
    case Window::DeleteSnapshots:
      ShowMainViewWindow(request, new DeleteSnapshotsWindow(services.State, services.Paths, services.IndexService,
                                                            services.Commands, request.Workspace, request.Space,
                                                            owner));
      return;
    case Window::Diff:
      try {
        // A diff request that carries no Diff is ignored without a message.
        if (request.Diff) OpenDiffWindow(request);
      } catch (...) {
        ReportOpenFailure(owner, QStringLiteral("Diff"));
      }
      return;
  }
}

}  // namespace kovra::gui
