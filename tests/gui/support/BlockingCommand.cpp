#include "gui/support/BlockingCommand.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <optional>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandRun.h"

namespace kovra::test {

gui::CommandResult RunToEnd(gui::CommandService& commands, const gui::CommandLine& cmd,
                            const gui::CommandProgressSink& progress, std::stop_token stop) {
  using gui::CommandRun;
  QEventLoop loop;
  CommandRun run(commands, cmd);
  std::optional<gui::CommandResult> result;
  if (progress) QObject::connect(&run, &CommandRun::OutputReady, &loop, progress);
  QObject::connect(&run, &CommandRun::Finished, &loop, [&](const gui::CommandResult& finished) {
    result = finished;
    loop.quit();
  });
  QObject::connect(&run, &CommandRun::Abandoned, &loop, &QEventLoop::quit);
  // The token may fire on any thread; the request itself runs on this thread. Pending requests
  // die with `loop` when this returns.
  std::stop_callback onStop(stop, [&loop, &run] {
    QMetaObject::invokeMethod(
        &loop, [&run] { run.Cancel(); }, Qt::QueuedConnection);
  });
  if (stop.stop_requested()) run.Cancel();
  run.Start();
  while (!result) {
    if (loop.exec() != 0) {
      // The application is quitting and nested loops return at once: wait without one.
      run.WaitForFinished();
      if (!result) QCoreApplication::sendPostedEvents(&run);
      if (!result) break;
    }
  }
  if (!result) throw InvalidOperationError("The command ended without a result.");
  if (result->Error) std::rethrow_exception(result->Error);
  return *result;
}

}  // namespace kovra::test
