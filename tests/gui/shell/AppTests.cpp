#include "gui/shell/App.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <filesystem>
#include <stdexcept>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/read/recents/RecentsService.h"
#include "gui/shell/MainWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/support/ScopedUserFolders.h"
#include "gui/kit/theme/AppThemeService.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedUserFolders;

App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

QColor CentrePixel(QWidget& window) {
  // A palette change reaches open widgets through posted events, as in the running program.
  QCoreApplication::processEvents();
  const QImage image = window.grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor Background(AppThemeMode mode) {
  const auto& palette =
      mode == AppThemeMode::Light ? AppThemeService::LightPalette() : AppThemeService::DarkPalette();
  for (const ThemeColor& entry : palette) {
    if (entry.Key == "KovraBgColor") return QColor(QString::fromStdString(entry.Value));
  }
  return {};
}

// Throws from its event handler, as a faulty slot would.
class ThrowingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::logic_error("The handler failed.");
    return QObject::event(e);
  }
};

TEST(AppTest, StartsWithTheSavedThemeAndShowsTheMainWindow) {
  struct Case {
    AppThemeMode saved;
    bool light;
  };
  for (const Case& c : {Case{AppThemeMode::Light, true}, Case{AppThemeMode::Dark, false}}) {
    ScopedUserFolders folders;
    // A recent workspace to open at start, so the main view asks for no folder.
    test::TempDir recent;
    fs::create_directories(recent.Path() / ".kovra");
    RecentsService::Touch(recent.Str(), RecentsService::kMaxStored);
    RecentsService::Save();
    AppThemeService::SaveThemeMode(c.saved);
    TheApp().Initialize();
    EXPECT_EQ(AppThemeService::IsLightApplied(TheApp()), c.light);
    TheApp().OnFrameworkInitializationCompleted();
    MainWindow* window = TheApp().MainWindowInstance();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Messages asked for without a control belong to the main window.
    EXPECT_EQ(UserMessages::GetOwnerWindow(nullptr), window);
    // The shell opens the windows the main view asks for.
    auto* view = window->findChild<MainView*>();
    ASSERT_NE(view, nullptr);
    emit view->WindowRequested({.Kind = MainViewWindowRequest::Window::Gc,
                                .Owner = nullptr,
                                .Workspace = QString::fromStdString(recent.Str())});
    QPointer<GcWindow> gc;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* shown = qobject_cast<GcWindow*>(widget); shown && shown->isVisible()) gc = shown;
    }
    ASSERT_FALSE(gc.isNull());
    gc->close();
    EXPECT_EQ(window->size(), QSize(990, 690));
    EXPECT_EQ(window->windowTitle(), MainWindow::BuildWindowTitle());
    EXPECT_EQ(CentrePixel(*window), Background(c.saved));
    // The open window takes the other theme without being rebuilt, and its own again.
    const AppThemeMode other = c.light ? AppThemeMode::Dark : AppThemeMode::Light;
    for (const AppThemeMode mode : {other, c.saved}) {
      AppThemeService::ApplyTheme(&TheApp(), mode);
      EXPECT_EQ(CentrePixel(*window), Background(mode));
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TheApp().MainWindowInstance(), nullptr);
    EXPECT_EQ(UserMessages::GetOwnerWindow(nullptr), nullptr);
  }
}

TEST(AppTest, AnExceptionFromAHandlerIsReportedAndRethrownAfterTheLoop) {
  ScopedUserFolders folders;
  ThrowingObject target;
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));

  const fs::path crash = fs::path(folders.DataHome()) / "kovra/crash";
  ASSERT_TRUE(fs::exists(crash));
  const auto report = *fs::directory_iterator(crash);
  const std::string text = ReadFile(report.path());
  EXPECT_NE(text.find("\nOrigin: Dispatcher.UIThread.UnhandledException\n"), std::string::npos);
  EXPECT_NE(text.find("std::logic_error: The handler failed.\n"), std::string::npos);
  EXPECT_EQ(TheApp().DispatcherReportLine(), "Crash report: " + report.path().string());

  EXPECT_THROW(TheApp().RethrowDispatcherFailure(), std::logic_error);
  // Rethrown once: the failure is handed over, not kept.
  EXPECT_NO_THROW(TheApp().RethrowDispatcherFailure());
  EXPECT_EQ(TheApp().DispatcherReportLine(), std::nullopt);

  // Outside exec the handler's exit stays pending and would end every later local event loop at
  // once; one pass of exec consumes it, as the program's own exec does.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

}  // namespace
}  // namespace kovra::gui
