/*
 * Feeds raw command output and close requests to a progress window and checks the log, the title,
 * the buttons and the window size that result. Output is first queued by AppendOutput and reaches
 * the log when a flush moves it, so the tests call FlushForTest themselves instead of waiting for
 * a timer. With false a flush does the work of one tick, with true it takes what is queued. The
 * log is kept apart from what the details pane shows, hence Log and ShownLog.
 */
#include "gui/dialogs/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kovra::gui {
namespace {

// With separateTicks a flush follows each piece, so a sequence split between two pieces is met by
// two flushes. Otherwise the pieces queue up and the final flush takes them together.
QString LogOf(std::initializer_list<QString> pieces, bool separateTicks = false) {
  ProgressWindow window;
  for (const QString& piece : pieces) {
    window.AppendOutput(piece);
    if (separateTicks) window.FlushForTest(false);
  }
  window.FlushForTest(true);
  return window.Log();
}

TEST(ProgressWindowTest, NormalisesLineBreaksAndBackspaces) {
  EXPECT_EQ(LogOf({"abc"}), "abc\n");
  EXPECT_EQ(LogOf({"abc\r\n"}), "abc\n");
  EXPECT_EQ(LogOf({"abc\r"}), "abc\n");
  EXPECT_EQ(LogOf({"abc\n"}), "abc\n");
  EXPECT_EQ(LogOf({"50%\r60%\r"}), "50%\n60%\n");
  // A carriage return at the end of one tick and the line feed at the start of the next count as
  // one break, so no empty line appears between x and y.
  EXPECT_EQ(LogOf({"x\r", "\ny\n"}, true), "x\ny\n");
  EXPECT_EQ(LogOf({QStringLiteral("ab\b\bc\n")}), "c\n");
  // A backspace removes characters of the current line only: it cannot take back the line break
  // before it.
  EXPECT_EQ(LogOf({QStringLiteral("a\n\bb\n")}), "a\nb\n");
  EXPECT_EQ(LogOf({"\tx\n"}), "\tx\n");
}

TEST(ProgressWindowTest, MovesAtMost8192CharactersPerTick) {
  ProgressWindow window;
  // 20000 characters need three ticks: 8192 + 8192 = 16384, which leaves 3616 for the third.
  window.AppendOutput(QString(19999, QLatin1Char('a')) + QLatin1Char('\n'));
  window.FlushForTest(false);
  EXPECT_EQ(window.Log().size(), 8192);
  window.FlushForTest(false);
  EXPECT_FALSE(window.Log().endsWith(QLatin1Char('\n')));
  window.FlushForTest(false);
  EXPECT_TRUE(window.Log().endsWith(QLatin1Char('\n'))) << "the third tick takes the last 3616";
  EXPECT_LE(window.Log().size(), ProgressWindow::kLogLimit);
}

TEST(ProgressWindowTest, TrimsTheLogAtALineBreak) {
  // 10500 characters whose last line break among the first 1524 is at index 700.
  QString text = QString(700, QLatin1Char('a')) + QLatin1Char('\n') + QString(9799, QLatin1Char('b'));
  ProgressWindow window;
  window.AppendOutput(text);
  window.FlushForTest(true);
  // The excess over 10000 is 500, but the cut moves on to just after the break at index 700, so
  // 701 characters go and the log starts with a whole line.
  EXPECT_EQ(window.Log(), QString(9799, QLatin1Char('b')));

  ProgressWindow noBreak;
  noBreak.AppendOutput(QString(10499, QLatin1Char('c')) + QStringLiteral("\n"));
  noBreak.FlushForTest(true);
  // Excess 500, no break among the first 1524: the first 501 characters go.
  EXPECT_EQ(noBreak.Log().size(), 9999);
}

TEST(ProgressWindowTest, TurnsACloseWhileRunningIntoOneCancelRequest) {
  ProgressWindow window;
  window.show();
  QSignalSpy cancels(&window, &ProgressWindow::CancelRequested);
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.TitleText()->text(), QStringLiteral("Cancelling…"));
  EXPECT_FALSE(window.CancelButton()->isEnabled());
  // Escape and a second close arrive while the cancel is pending and must not emit the signal
  // again.
  QTest::keyClick(&window, Qt::Key_Escape);
  window.close();
  EXPECT_EQ(cancels.count(), 1);

  window.CompleteCancelled();
  EXPECT_EQ(window.TitleText()->text(), QStringLiteral("Canceled"));
  EXPECT_FALSE(window.CancelButton()->isVisible());
  EXPECT_TRUE(window.CloseButton()->isVisible());
  window.close();
  EXPECT_FALSE(window.isVisible());
}

TEST(ProgressWindowTest, DrawsTheLogOnlyWhileTheDetailsPaneIsOpen) {
  ProgressWindow window;
  window.show();
  window.AppendOutput(QStringLiteral("first"));
  window.FlushForTest(false);
  EXPECT_EQ(window.ShownLog(), QString());
  EXPECT_EQ(window.height(), 160);
  QTest::mouseClick(window.DetailsButton(), Qt::LeftButton);
  EXPECT_EQ(window.ShownLog(), QStringLiteral("first\n"));
  EXPECT_EQ(window.height(), 420);
  window.showMaximized();
  // Closing the pane also leaves the maximized state, otherwise the compact size could not be
  // restored.
  QTest::mouseClick(window.DetailsButton(), Qt::LeftButton);
  EXPECT_EQ(window.size(), QSize(560, 160));
  window.CompleteSuccessAndClose();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace kovra::gui
