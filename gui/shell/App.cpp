#include "gui/shell/App.h"

#include "gui/shell/launch/FilesTabComparisonLauncher.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/icons/AppIcon.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/launch/MainViewWindows.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Program.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/KovraStyle.h"

namespace kovra::gui {

App::App(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("kovra_desktop"));
}

void App::Initialize() {
  // The base style under the theme style sheet, set before the first sheet so the sheet wraps it.
  setStyle(new KovraStyle());
  setWindowIcon(AppIcon::Create());
  AppFonts::Load();
  setFont(AppFonts::Ui());
  AppThemeService::ApplyTheme(this, AppThemeService::LoadThemeMode());
}

void App::OnFrameworkInitializationCompleted() {
  const MainViewComposition composition = GuiCompositionRoot::CreateMainViewComposition();
  auto* view = new MainView(composition);
  MainViewWindows::Serve(*view, composition);
  connect(view, &MainView::ComparisonRequested, view, &FilesTabComparisonLauncher::Launch);
  mainWindow_ = new MainWindow(view);
  mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
  UserMessages::SetMainWindow(mainWindow_);
  mainWindow_->show();
}

void App::RethrowDispatcherFailure() {
  dispatcherReportLine_.reset();
  if (dispatcherFailure_) std::rethrow_exception(std::exchange(dispatcherFailure_, nullptr));
}

MainWindow* App::MainWindowInstance() const { return mainWindow_; }

bool App::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Qt cannot unwind through its event loop: report here, leave the loop, and let the entry
    // treat the failure as fatal once exec has returned.
    const std::string line =
        Program::WriteCrashLine("Dispatcher.UIThread.UnhandledException", std::current_exception());
    if (!dispatcherFailure_) {
      dispatcherFailure_ = std::current_exception();
      dispatcherReportLine_ = line;
    }
    exit(1);
    return false;
  }
}

}  // namespace kovra::gui
