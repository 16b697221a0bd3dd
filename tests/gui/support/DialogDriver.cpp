#include "gui/support/DialogDriver.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "gui/support/PixelProbe.h"

namespace kovra::test {

using gui::MessageWindowResult;

namespace {

// Marks a dialog the driver has taken care of. A mark on the object itself, not a set of
// addresses: a later dialog may be allocated where an earlier, deleted one was.
constexpr const char* kHandled = "kovraTestDialogHandled";

bool TakeOver(QWidget* dialog) {
  if (dialog->property(kHandled).toBool()) return false;
  dialog->setProperty(kHandled, true);
  return true;
}

QString ButtonText(MessageWindowResult result) {
  switch (result) {
    case MessageWindowResult::Yes: return QStringLiteral("Yes");
    case MessageWindowResult::No: return QStringLiteral("No");
    case MessageWindowResult::Cancel: return QStringLiteral("Cancel");
    default: return QStringLiteral("OK");
  }
}

}  // namespace

DialogDriver::DialogDriver() {
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(5);
  qApp->installEventFilter(this);
}

DialogDriver::~DialogDriver() {
  qApp->removeEventFilter(this);
  timer_.stop();
  for (const QPointer<gui::ProgressWindow>& window : Progress) {
    if (window) {
      window->FinishAndClose();
      delete window.data();
    }
  }
}

int DialogDriver::ProgressOnScreen() {
  int shown = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<gui::ProgressWindow*>(widget) != nullptr && widget->isVisible()) ++shown;
  }
  return shown;
}

QStringList DialogDriver::Titles() const {
  QStringList titles;
  for (const Seen& seen : Messages) titles.append(seen.Title);
  return titles;
}

bool DialogDriver::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* progress = qobject_cast<gui::ProgressWindow*>(watched)) TakeProgress(progress);
  }
  return false;
}

void DialogDriver::TakeProgress(gui::ProgressWindow* progress) {
  if (!TakeOver(progress)) return;
  Progress.emplace_back(progress);
  ProgressTitles.push_back(progress->windowTitle());
  // Posted: the driver's own timer does not fire again while its handler runs, so a hook that
  // opens further dialogs must run outside it.
  if (OnProgress) {
    QTimer::singleShot(0, this, [this, window = QPointer<gui::ProgressWindow>(progress)] {
      if (window && OnProgress) OnProgress(*window);
    });
  }
}

void DialogDriver::Tick() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* progress = qobject_cast<gui::ProgressWindow*>(widget);
    if (progress && progress->isVisible()) TakeProgress(progress);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (!OnWindow || !dialog || !dialog->isVisible() || qobject_cast<gui::MessageWindow*>(dialog) ||
        qobject_cast<gui::ProgressWindow*>(dialog) || !TakeOver(dialog)) {
      continue;
    }
    Windows.push_back(dialog->objectName());
    QTimer::singleShot(0, this, [this, window = QPointer<QDialog>(dialog)] {
      if (window && OnWindow) OnWindow(*window);
    });
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* message = qobject_cast<gui::MessageWindow*>(widget);
    if (!message || !message->isVisible() || !message->Options()) continue;
    // The user reads the message once the window system has shown it: until it is exposed it is
    // looked at again on the next tick. Exposure paints it, so the picture is what they see.
    if (message->windowHandle() == nullptr || !message->windowHandle()->isExposed() || !TakeOver(message)) continue;
    const gui::MessageWindowOptions& options = *message->Options();
    Messages.push_back({options.Title, options.Message, options.Details, options.Icon, options.Buttons,
                        options.DefaultResult, message->parentWidget(), ProgressOnScreen(),
                        PixelProbe::OnScreen(*message)});
    MessageWindowResult answer = MessageWindowResult::Ok;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    for (QPushButton* button : message->findChildren<QPushButton*>()) {
      if (button->text() == ButtonText(answer)) {
        button->click();
        return;
      }
    }
    QTest::keyClick(message, Qt::Key_Escape);
    return;
  }
}

}  // namespace kovra::test
