#include "gui/kit/dialogs/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <cmath>
#include <vector>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "gui/kit/dialogs/ProgressWindowBar.h"
#include "gui/shell/App.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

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
  EXPECT_EQ(LogOf({"x\r", "\ny\n"}, true), "x\ny\n");
  EXPECT_EQ(LogOf({QStringLiteral("ab\b\bc\n")}), "c\n");
  EXPECT_EQ(LogOf({QStringLiteral("a\n\bb\n")}), "a\nb\n");
  EXPECT_EQ(LogOf({"\tx\n"}), "\tx\n");
}

// Through a pipe a command redraws its progress line as one line per state: what AppendProgress
// gets keeps the last state of each such line, and every other line as it came.
TEST(ProgressWindowTest, KeepsOnlyTheLastStateOfARedrawnProgressLine) {
  struct Piece {
    bool progress;
    QString text;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    QString log;
  };
  const QString repeated = QStringLiteral("GC... maintaining cache db...\n");
  std::vector<Piece> thirteen(13, Piece{true, repeated});
  std::vector<Piece> many;
  for (int i = 0; i < 2000; ++i) many.push_back({true, QStringLiteral("GC... deleting cas...  done %1/1999\n").arg(i)});
  const Case cases[] = {
      {"one phase drawn 13 times", thirteen, repeated},
      {"counters of one phase, then the next phase",
       {{true, "GC... scanning cas...  done 0  garbage 0  0.0 B\n"},
        {true, "GC... scanning cas...  done 301  garbage 0  7.0 KiB\nGC... analyzing...  garbage 0  0.0 B\n"},
        {true, "GC... analyzing...  garbage 111  2.6 KiB\n"}},
       "GC... scanning cas...  done 301  garbage 0  7.0 KiB\nGC... analyzing...  garbage 111  2.6 KiB\n"},
      {"a line of other output in between keeps both states",
       {{true, "Saving (CAS). scanning.  done 1\n"}, {false, "note\n"}, {true, "Saving (CAS). scanning.  done 2\n"}},
       "Saving (CAS). scanning.  done 1\nnote\nSaving (CAS). scanning.  done 2\n"},
      {"plain output is never taken for a redraw",
       {{false, "GC... x 1\n"}, {false, "GC... x 2\n"}}, "GC... x 1\nGC... x 2\n"},
      {"a line split over pieces",
       {{true, "Working: 1 entries 0 B\nWorking: 2 en"}, {true, "tries 5 B\n"}}, "Working: 2 entries 5 B\n"},
      {"bare numbers are lines of their own", {{true, "12\n13\n"}}, "12\n13\n"},
      {"a carriage return redraws in place", {{true, "Done 50%\rDone 60%\r"}}, "Done 60%\n"},
      {"far more states than the log holds", many, "GC... deleting cas...  done 1999/1999\n"},
  };
  for (const Case& c : cases) {
    for (const bool separateTicks : {false, true}) {
      ProgressWindow window;
      for (const Piece& piece : c.pieces) {
        piece.progress ? window.AppendProgress(piece.text) : window.AppendOutput(piece.text);
        if (separateTicks) window.FlushForTest(false);
      }
      window.FlushForTest(true);
      EXPECT_EQ(window.Log(), c.log) << c.name << (separateTicks ? " (a tick per piece)" : "");
    }
  }
}

TEST(ProgressWindowTest, MovesAtMost8192CharactersPerTick) {
  ProgressWindow window;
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
  QTest::mouseClick(window.DetailsButton(), Qt::LeftButton);
  EXPECT_EQ(window.size(), QSize(560, 160));
  window.FinishAndClose();
  EXPECT_FALSE(window.isVisible());
}

TEST(ProgressWindowTest, PutsTheFocusOnDetailsWhenShownAndWhenActivatedAgain) {
  ProgressWindow window;
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), window.DetailsButton());
  window.CancelButton()->setFocus();
  ASSERT_EQ(window.focusWidget(), window.CancelButton());
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&window, &activate);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), window.DetailsButton()) << "a key press must not reach Cancel";
  window.FinishAndClose();
}

// Which columns of the 1-px bar show the segment: one run of filled pixels, never dashes.
TEST(ProgressWindowTest, SlidesOneSegmentAcrossTheIndeterminateBar) {
  static_cast<App*>(QCoreApplication::instance())->Initialize();
  ProgressWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* bar = window.findChild<ProgressWindowBar*>(QStringLiteral("Progress"));
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->height(), 1);
  const int w = bar->width();
  ASSERT_GT(w, 400);
  const QColor track = ThemeBrushes::Color("KovraBorderSoftBrush");
  const QColor fill = ThemeBrushes::Color("KovraSideNavHoverForegroundBrush");
  ASSERT_NE(track, fill);
  ASSERT_EQ(bar->Slide().state(), QAbstractAnimation::Running);
  bar->Slide().pause();
  const auto filledColumns = [&] {
    const QImage image = test::PixelProbe::Grab(*bar);
    std::vector<bool> filled;
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, 0);
      EXPECT_TRUE(pixel == fill || pixel == track) << "column " << x;
      filled.push_back(pixel == fill);
    }
    return filled;
  };
  struct Case {
    int ms;
    int fillFrom;  // the segment's columns, end excluded
    int fillTo;
  };
  const Case cases[] = {
      {0, 0, 0}, {750, 0, w / 2}, {1500, 0, w}, {2250, w / 2, w}, {2999, w - 1, w},
  };
  for (const Case& c : cases) {
    bar->Slide().setCurrentTime(c.ms);
    const std::vector<bool> filled = filledColumns();
    ASSERT_EQ(static_cast<int>(filled.size()), w);
    for (int x = 0; x < w; ++x) {
      if (std::abs(x - c.fillFrom) <= 1 || std::abs(x - c.fillTo) <= 1) continue;  // rounding
      EXPECT_EQ(filled[x], x >= c.fillFrom && x < c.fillTo) << c.ms << " ms, column " << x;
    }
  }
  window.FinishForUserClose();
  const std::vector<bool> done = filledColumns();
  EXPECT_EQ(std::count(done.begin(), done.end(), true), w) << "a finished run fills the bar";
  window.close();
}

}  // namespace
}  // namespace kovra::gui
