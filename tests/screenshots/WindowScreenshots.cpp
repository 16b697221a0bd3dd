// Draws each window of the desktop program in both themes and writes one PNG per window and
// theme into the folder given as the only argument, for people to look at (./dev.sh screenshots).
#include <QDir>
#include <QTest>
#include <cstdio>

#include "gui/dialogs/MessageWindow.h"
#include "gui/dialogs/ProgressWindow.h"
#include "gui/shell/App.h"
#include "gui/shell/MainViewPlaceholder.h"
#include "gui/shell/MainWindow.h"
#include "gui/theme/AppFonts.h"
#include "gui/theme/AppThemeService.h"

using kovra::gui::AppThemeMode;
using kovra::gui::AppThemeService;

namespace {

bool Capture(QWidget& window, const QString& path) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QCoreApplication::processEvents();
  return window.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
  kovra::gui::App app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kovra_desktop_screenshots <output folder>\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  kovra::gui::AppFonts::Load();
  QApplication::setFont(kovra::gui::AppFonts::Ui());
  const std::pair<AppThemeMode, const char*> themes[] = {{AppThemeMode::Dark, "dark"},
                                                          {AppThemeMode::Light, "light"}};
  for (const auto& [mode, name] : themes) {
    AppThemeService::ApplyTheme(&app, mode);
    kovra::gui::MainWindow window(new kovra::gui::MainViewPlaceholder());
    const QString path = output.filePath(QStringLiteral("main-window-%1.png").arg(name));
    if (!Capture(window, path)) {
      std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));

    kovra::gui::MessageWindow message;
    kovra::gui::MessageWindowOptions options;
    options.Title = QStringLiteral("Confirm delete");
    options.Message = QStringLiteral(
        "This will permanently delete the selected snapshot.\nThis cannot be undone.\nDo you want "
        "to continue?");
    options.Details = QStringLiteral("Working folder:\n/home/user/project\n\nSpace:\nmain");
    options.Buttons = kovra::gui::MessageWindowButtons::YesNo;
    options.Icon = kovra::gui::MessageWindowIcon::Warning;
    message.Open(options);
    kovra::gui::ProgressWindow progress;
    progress.setWindowTitle(QStringLiteral("Saving..."));
    progress.AppendOutput(QStringLiteral("[run:0d3c] start: kovra save\nSaving (CAS). scanning.\n"));
    progress.FlushForTest(true);
    for (const auto& [widget, file] : {std::pair<QWidget*, const char*>{&message, "message"},
                                       std::pair<QWidget*, const char*>{&progress, "progress"}}) {
      const QString shot = output.filePath(QStringLiteral("%1-%2.png").arg(file, name));
      if (!Capture(*widget, shot)) {
        std::fprintf(stderr, "Could not write %s.\n", qPrintable(shot));
        return 1;
      }
      std::printf("%s\n", qPrintable(shot));
    }
    progress.CompleteSuccessAndClose();
  }
  return 0;
}
