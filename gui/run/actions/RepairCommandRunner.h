#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/run/commands/CommandOutput.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

class ProgressWindow;

// What one `kovra repair ...` run gives its caller: the runner's result, and every
// standard-output line of the run. The repair reports are parsed from those lines, never from the
// runner's bounded tail, so a long chunk list cannot push the counts out of reach.
struct RepairCommandRun {
  CommandResult Result;
  std::vector<CommandOutput> StdOut;
  // Present, not cancelled and exited with 0 (or 6 where the run allows it).
  bool Succeeded = false;
};

// The texts of one kind of repair run, and whether exit code 6 (chunks the repair data cannot
// bring back, or a source that is not clean) still counts as a success.
struct RepairRunTexts {
  QString ProgressTitle;
  QString CanceledTitle;
  QString FailedTitle;
  // The command as the failure message names it, for example "repair run --dry-run".
  QString FailedCommandText;
  bool ExitSixSucceeds = false;
  // The run tells what it found on standard output (verify's damaged chunks), so a failure
  // message without an error line on standard error names the last of that instead.
  bool FindingsOnStdOut = false;
};

// How a repair run hands over its end: none when the run could not be started or failed
// unexpectedly (already reported).
using RepairRunDone = std::function<void(std::optional<RepairCommandRun>)>;

// Runs `kovra` with the arguments of one repair operation in the working folder behind a progress
// dialog that streams every output line at once and offers Cancel, and reports a cancellation, a
// failed exit, a child that could not start and any other error itself (message dialogs only with
// an owner window; the progress dialog always). A successful run closes the progress dialog and
// shows nothing: the operation reports it; a cancelled one closes it before its message; a failed
// one leaves it open with its output. Nothing is thrown.
//
// Start returns at once; the UI thread's own event loop drives the run, and `done` is called once
// when it has ended. The run belongs to its owner window: when that window closes (a dialog that
// finishes) or is destroyed while the run lives, the run is cancelled, its progress dialog closes,
// nothing is reported and `done` is never called, so nothing touches the window any more. The
// runner deletes itself once its child has exited. UI thread only.
class RepairCommandRunner : public QObject {
  Q_OBJECT

 public:
  static void Start(CommandService& commands, QWidget* owner, const QString& workspace,
                    const QStringList& arguments, const RepairRunTexts& texts, RepairRunDone done);

  // "Working folder:\n" W "\n\n" ["Space:\n" S "\n\n"] "Command:\nkovra " C "\n\nTAIL
  // (truncated):\n" T.
  static QString CommandBlock(const QString& workspace, const std::optional<QString>& space,
                              const QString& displayArguments, const QString& tail);

 private:
  RepairCommandRunner(QWidget* owner, const QString& workspace, const QStringList& arguments,
                      const RepairRunTexts& texts, RepairRunDone done);
  ~RepairCommandRunner() override;

  void Begin();
  void OnFinished(const CommandResult& result);
  std::optional<RepairCommandRun> Report(const CommandResult& result);
  void ReportError(std::exception_ptr error);
  // The owner window closed or went: stop the child and let go of the caller.
  void Detach();
  // Sets the progress dialog's heading and leaves it open for the user.
  void FinishDialog(const QString& heading);

  QPointer<QWidget> owner_;
  const QString workspace_;
  const QString displayArguments_;
  const RepairRunTexts texts_;
  RepairRunDone done_;
  QPointer<ProgressWindow> progress_;
  std::unique_ptr<CommandRun> command_;
  RepairCommandRun run_;
  bool detached_ = false;
};

}  // namespace kovra::gui
