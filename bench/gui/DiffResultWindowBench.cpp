// Times the diff results window of the desktop program, under any Qt platform (offscreen works):
//   DiffResultWindowBench filter [ROWS]
//     fills the window with ROWS listed paths (10,000 by default), types a filter key by key and
//     deletes it again, and prints the time per keystroke (filtering, layout and painting the
//     visible rows; goal: under 50 ms) and the time to open the window;
//   DiffResultWindowBench diff WORKSPACE [RUNS]
//     compares the newest snapshot of WORKSPACE with its working folder with every path listed,
//     RUNS times (3 by default) each: `kovra diff --json` alone, and the diff set-up window's
//     "Run diff" until its results window has drawn; prints the medians and their ratio (goal:
//     within 1.5x). `kovra` is taken from cli/ beside this program or from the search path.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <cstdio>
#include <vector>

#include "gui/run/commands/CommandService.h"
#include "gui/run/requests/DiffRequest.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/windows/treediff/DiffWindow.h"
#include "gui/shell/App.h"
#include "gui/shell/composition/GuiCompositionRoot.h"

namespace {

using kovra::gui::DiffResultWindow;

double Milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Paths of a source tree's kind: folders of a few dozen modules, numbered files, a few endings.
kovra::gui::DiffResultWindowRequest BenchRequest(int rows) {
  static const char* const kModules[] = {"core", "gui", "net", "fs", "crypto", "drivers", "tools", "docs", "tests"};
  static const char* const kEndings[] = {".c", ".h", ".cpp", ".md", ".txt"};
  kovra::gui::DiffResultWindowRequest request;
  request.WorkspaceRoot = QStringLiteral("/bench/workspace");
  request.CommandText = QStringLiteral("kovra diff @0 . --limit -1");
  request.Left = {QStringLiteral("main"), QStringLiteral("@0"), kovra::gui::DiffLaunchSide::kSnapshot};
  request.Right = {std::nullopt, std::nullopt, kovra::gui::DiffLaunchSide::kWorkingFolder};
  request.Model.Space = QStringLiteral("main");
  request.Model.Left = QStringLiteral("@0");
  request.Model.Right = QStringLiteral(".");
  request.Model.Limit = -1;
  for (int i = 0; i < rows; ++i) {
    const QString path = QStringLiteral("src/%1/module_%2/sub%3/file_%4%5")
                             .arg(QLatin1String(kModules[i % 9]))
                             .arg(i % 37, 3, 10, QLatin1Char('0'))
                             .arg(i / 37 % 23)
                             .arg(i, 5, 10, QLatin1Char('0'))
                             .arg(QLatin1String(kEndings[i % 5]));
    if (i % 10 == 8) {
      request.Model.RightOnly << path;
    } else if (i % 10 == 9) {
      request.Model.LeftOnly << path;
    } else {
      request.Model.Changed << path;
    }
  }
  request.Model.Summary = {request.Model.LeftOnly.size(), request.Model.RightOnly.size(), request.Model.Changed.size(), 0};
  return request;
}

int FilterBench(int rows) {
  QElapsedTimer open;
  open.start();
  DiffResultWindow window(BenchRequest(rows));
  window.resize(990, 690);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.repaint();
  const double openMs = Milliseconds(open);
  auto* filter = window.findChild<QLineEdit*>(QStringLiteral("FilterBox"));
  auto* list = window.findChild<QListView*>(QStringLiteral("ResultsList"));
  if (filter == nullptr || list == nullptr) return 1;
  filter->setFocus();
  const QString typed = QStringLiteral("src/gui module_01 file_0 .c");
  std::vector<double> keys;
  const auto press = [&](auto send) {
    QElapsedTimer key;
    key.start();
    send();
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    keys.push_back(Milliseconds(key));
  };
  for (const QChar c : typed) press([&] { QTest::keyClick(filter, c.toLatin1()); });
  for (qsizetype i = 0; i < typed.size(); ++i) press([&] { QTest::keyClick(filter, Qt::Key_Backspace); });
  std::printf("diff results window, %d rows: open and draw %.1f ms\n", rows, openMs);
  std::printf("filter per keystroke (%zu keys, filter + layout + paint): median %.2f ms, p90 %.2f ms, max %.2f ms (goal < 50 ms)\n",
              keys.size(), Median(keys), Percentile(keys, 0.9), *std::max_element(keys.begin(), keys.end()));
  return 0;
}

// `kovra` with `arguments` in `workspace`, to its end; the milliseconds, or -1 when it failed.
double TimeCli(const QString& workspace, const QStringList& arguments, qint64& outputBytes) {
  QProcess process;
  process.setWorkingDirectory(workspace);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start(kovra::gui::CommandService::ResolveFileName(QStringLiteral("kovra")), arguments);
  if (!process.waitForFinished(-1) || process.exitCode() != 0) return -1;
  outputBytes = process.readAllStandardOutput().size();
  return Milliseconds(timer);
}

// "Run diff" in `window` until the results window has drawn; closes it again.
double TimeWindow(kovra::gui::DiffWindow& window, qsizetype& rows) {
  QElapsedTimer timer;
  double shownMs = -1;
  // The click starts the run and returns; a poll finds the results window as soon as it shows.
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* results = qobject_cast<DiffResultWindow*>(widget);
      if (results == nullptr || !results->isVisible()) continue;
      results->repaint();
      shownMs = Milliseconds(timer);
      rows = results->Request() ? results->Request()->Model.Changed.size() + results->Request()->Model.RightOnly.size() +
                                      results->Request()->Model.LeftOnly.size()
                                : 0;
      poll.stop();
      results->reject();
      return;
    }
  });
  poll.start();
  timer.start();
  window.findChild<QPushButton*>(QStringLiteral("RunButton"))->click();
  constexpr int kForever = std::numeric_limits<int>::max();
  const bool ended = QTest::qWaitFor([&] { return shownMs >= 0 || !window.IsRunning(); }, kForever);
  poll.stop();
  // The window's run ends when its results window has closed.
  return ended && QTest::qWaitFor([&] { return !window.IsRunning(); }, kForever) ? shownMs : -1;
}

int DiffBench(const QString& workspace, int runs) {
  kovra::gui::DiffRequest request;
  request.WorkspaceRoot = workspace;
  request.Left.Kind = QStringLiteral("snapshot");
  request.Left.Space = QStringLiteral("main");
  request.Left.SnapshotId = QStringLiteral("@0");
  request.Right.Kind = QStringLiteral("workspace");
  request.Right.FilePath = workspace;
  request.IsDirectory = true;
  kovra::gui::DiffWindow window(request, kovra::gui::GuiCompositionRoot::CreateDiffWindowComposition());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  // Every path listed: "Summary only" off, no limit.
  window.findChild<QCheckBox*>(QStringLiteral("NoListCheckBox"))->setChecked(false);
  window.findChild<QLineEdit*>(QStringLiteral("LimitBox"))->setText(QStringLiteral("-1"));
  const kovra::gui::DiffArgumentsBuilt built = window.TryBuildDiffArguments(true);
  if (!built.Ok) {
    std::fprintf(stderr, "The diff window refused its set-up: %s\n", qPrintable(built.Message));
    return 1;
  }
  std::vector<double> cli;
  std::vector<double> gui;
  qint64 bytes = 0;
  qsizetype rows = 0;
  for (int run = 0; run < runs; ++run) {
    cli.push_back(TimeCli(workspace, built.Arguments, bytes));
    gui.push_back(TimeWindow(window, rows));
    if (cli.back() < 0 || gui.back() < 0) {
      std::fprintf(stderr, "A run failed (kovra %s).\n", qPrintable(built.Arguments.join(' ')));
      return 1;
    }
  }
  std::printf("kovra %s: %lld rows listed, %lld bytes of JSON\n", qPrintable(built.Arguments.join(' ')),
              static_cast<long long>(rows), static_cast<long long>(bytes));
  std::printf("kovra diff --json alone: median %.0f ms; diff window to drawn results: median %.0f ms; ratio %.2f (goal <= 1.5)\n",
              Median(cli), Median(gui), Median(gui) / Median(cli));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kovra::gui::App app(argc, argv);
  app.Initialize();
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QLatin1String("filter")) return FilterBench(argc > 2 ? std::atoi(argv[2]) : 10000);
  if (mode == QLatin1String("diff") && argc > 2) {
    return DiffBench(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 3);
  }
  std::fprintf(stderr, "usage: DiffResultWindowBench filter [ROWS] | diff WORKSPACE [RUNS]\n");
  return 2;
}
