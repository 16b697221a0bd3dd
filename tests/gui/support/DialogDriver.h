#pragma once

#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::test {

// Plays the user for the actions under test: every few milliseconds it looks for a newly shown
// message dialog, and once the window system has exposed it records what it says and shows and
// answers it (the next queued answer, else OK or, with no OK button, the cancel result), and
// hands each newly shown progress dialog to OnProgress.
// Progress dialogs are caught as they are shown, since one may close again before the next look.
// UI thread; it acts from inside the actions' own modal loops.
class DialogDriver : public QObject {
 public:
  struct Seen {
    QString Title;
    QString Message;
    QString Details;
    gui::MessageWindowIcon Icon;
    gui::MessageWindowButtons Buttons;
    gui::MessageWindowResult DefaultResult;
    // The moment the message was up: the window that owns it, how many progress dialogs were on
    // screen with it, and the message as the window system showed it.
    QPointer<QWidget> Owner;
    int ProgressOnScreen = 0;
    QImage Picture;
  };

  // The progress dialogs on screen now.
  static int ProgressOnScreen();

  DialogDriver();
  ~DialogDriver() override;

  void Answer(gui::MessageWindowResult result) { answers_.push_back(result); }
  QStringList Titles() const;

  std::vector<Seen> Messages;
  std::vector<QString> ProgressTitles;
  std::vector<QPointer<gui::ProgressWindow>> Progress;
  std::function<void(gui::ProgressWindow&)> OnProgress;
  // With OnWindow set, every other newly shown dialog (a window of the program) has its object
  // name recorded in Windows and is handed to OnWindow, posted like OnProgress.
  std::vector<QString> Windows;
  std::function<void(QDialog&)> OnWindow;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Tick();
  void TakeProgress(gui::ProgressWindow* progress);

  QTimer timer_;
  std::deque<gui::MessageWindowResult> answers_;
};

}  // namespace kovra::test
