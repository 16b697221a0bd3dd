#include "gui/kit/dialogs/MessageWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;
using B = MessageWindowButtons;

QStringList ButtonTexts(const MessageWindow& window) {
  QStringList texts;
  for (const QPushButton* button : window.findChildren<QPushButton*>()) texts.append(button->text());
  return texts;
}

QPushButton* Button(const MessageWindow& window, const QString& text) {
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(MessageWindowTest, EndsWithTheResultOfTheButtonKeyOrCloseBox) {
  struct Case {
    const char* name;
    B buttons;
    R defaultResult;
    std::optional<R> cancelResult;
    std::function<void(MessageWindow&)> act;
    R expected;
  };
  const auto key = [](Qt::Key k) {
    return [k](MessageWindow& w) { QTest::keyClick(&w, k); };
  };
  const auto click = [](const char* text) {
    return [text](MessageWindow& w) { QTest::mouseClick(Button(w, text), Qt::LeftButton); };
  };
  const Case cases[] = {
      {"yes/no escape", B::YesNo, R::Ok, {}, key(Qt::Key_Escape), R::No},
      {"yes/no close box", B::YesNo, R::Ok, {}, [](MessageWindow& w) { w.close(); }, R::No},
      {"yes/no enter gives the default", B::YesNo, R::Ok, {}, key(Qt::Key_Return), R::Ok},
      {"enter never means yes", B::YesNo, R::Yes, {}, key(Qt::Key_Return), R::No},
      {"enter never means yes with cancel", B::YesNoCancel, R::Yes, {}, key(Qt::Key_Enter), R::Cancel},
      {"enter on the focused yes button",
       B::YesNo, R::No, {},
       [](MessageWindow& w) {
         Button(w, "Yes")->setFocus();
         QTest::keyClick(Button(w, "Yes"), Qt::Key_Return);
       },
       R::No},
      {"ok/cancel with ok as cancel", B::OkCancel, R::Ok, R::Ok, key(Qt::Key_Escape), R::Ok},
      {"unknown button set escape", static_cast<B>(7), R::Ok, {}, key(Qt::Key_Escape), R::Ok},
      {"click yes", B::YesNo, R::No, R::No, click("Yes"), R::Yes},
      {"click cancel", B::YesNoCancel, R::No, {}, click("Cancel"), R::Cancel},
      {"enter twice keeps the first",
       B::OkCancel, R::Cancel, {},
       [](MessageWindow& w) {
         QTest::keyClick(&w, Qt::Key_Return);
         QTest::mouseClick(Button(w, "OK"), Qt::LeftButton);
       },
       R::Cancel},
  };
  for (const Case& c : cases) {
    MessageWindow window;
    MessageWindowOptions options;
    options.Title = QStringLiteral("T");
    options.Buttons = c.buttons;
    options.DefaultResult = c.defaultResult;
    options.CancelResult = c.cancelResult;
    window.Open(options);
    c.act(window);
    EXPECT_EQ(window.Result(), c.expected) << c.name;
    EXPECT_FALSE(window.isVisible()) << c.name;
  }
}

TEST(MessageWindowTest, ShowsTheButtonsOfItsSetAndTheTexts) {
  const std::pair<B, QStringList> sets[] = {
      {B::Ok, {"OK"}},
      {B::OkCancel, {"OK", "Cancel"}},
      {B::YesNo, {"Yes", "No"}},
      {B::YesNoCancel, {"Yes", "No", "Cancel"}},
      {static_cast<B>(7), {}},
  };
  for (const auto& [buttons, texts] : sets) {
    MessageWindow window;
    MessageWindowOptions options;
    options.Title = QStringLiteral("Confirm delete");
    options.Message = QStringLiteral("Sure?");
    options.Buttons = buttons;
    window.Open(options);
    EXPECT_EQ(ButtonTexts(window), texts);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Confirm delete"));
    EXPECT_EQ(window.findChild<QLabel*>("MessageText")->text(), QStringLiteral("Sure?"));
    window.close();
  }
}

TEST(MessageWindowTest, CopiesTitleMessageAndDetailsAndTogglesTheDetailsPane) {
  MessageWindow window;
  MessageWindowOptions options{QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("D")};
  window.Open(options);
  QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("T\n------------------------------------\nM\n\nDetails:\nD\n"));
  EXPECT_EQ(window.Result(), R::None) << "copying does not end the dialog";

  auto* toggle = window.findChild<QToolButton*>("DetailsButton");
  ASSERT_TRUE(toggle->isVisible());
  const int collapsed = window.height();
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(window.DetailsOpen());
  EXPECT_EQ(window.height(), std::max(360, collapsed + 260));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(window.DetailsOpen());
  EXPECT_EQ(window.width(), 520);
  window.close();

  options.Details = QStringLiteral("   ");
  EXPECT_EQ(MessageWindow::CopyText(options),
            QStringLiteral("T\n------------------------------------\nM\n"));
  MessageWindow blank;
  blank.Open(options);
  EXPECT_FALSE(blank.findChild<QToolButton*>("DetailsButton")->isVisible());
  blank.close();
}

TEST(MessageWindowTest, PutsTheFocusOnDetailsWhenOpenedAndWhenActivatedAgain) {
  MessageWindow window;
  window.Open({QStringLiteral("Question"), QStringLiteral("Go on?"), QStringLiteral("D"), B::OkCancel});
  QCoreApplication::processEvents();
  auto* details = window.findChild<QToolButton*>("DetailsButton");
  EXPECT_EQ(window.focusWidget(), details);
  Button(window, "OK")->setFocus();
  ASSERT_EQ(window.focusWidget(), Button(window, "OK"));
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&window, &activate);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), details);
  window.close();
}

}  // namespace
}  // namespace kovra::gui
