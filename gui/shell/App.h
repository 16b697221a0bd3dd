#pragma once

#include <QApplication>
#include <QPointer>
#include <exception>
#include <optional>
#include <string>

namespace kovra::gui {

class MainWindow;

// The desktop program's application object. `Initialize` sets the program's base style, icon and
// fonts and applies the saved theme mode (palette and theme style sheet);
// `OnFrameworkInitializationCompleted` creates and shows the main window. An exception that
// escapes an event handler is reported ("Dispatcher.UIThread.UnhandledException"), ends the event
// loop with code 1 and is rethrown by `RethrowDispatcherFailure` after `exec` returns, so the
// entry reports it once more as the fatal failure. UI thread only.
class App : public QApplication {
  Q_OBJECT

 public:
  App(int& argc, char** argv);

  void Initialize();
  void OnFrameworkInitializationCompleted();
  // Rethrows the exception that ended the event loop, if one did, and forgets it.
  void RethrowDispatcherFailure();
  // Where the report of that exception went ("Crash report: <path>", or why it could not be
  // written); none when no exception ended the loop.
  std::optional<std::string> DispatcherReportLine() const { return dispatcherReportLine_; }
  MainWindow* MainWindowInstance() const;

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QPointer<MainWindow> mainWindow_;
  std::exception_ptr dispatcherFailure_;
  std::optional<std::string> dispatcherReportLine_;
};

}  // namespace kovra::gui
