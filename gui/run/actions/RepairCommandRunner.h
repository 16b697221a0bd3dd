#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "gui/run/commands/CommandOutput.h"
#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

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
};

// Runs `kovra` with the arguments of one repair operation in the working folder behind a progress
// dialog that streams every output line at once and offers Cancel, and reports a cancellation, a
// failed exit, a child that could not start and any other error itself (message dialogs only with
// an owner window; the progress dialog always). A successful run closes the progress dialog and
// shows nothing: the operation reports it. Nothing is thrown. UI thread; blocks its caller in the
// runner's local event loop.
class RepairCommandRunner {
 public:
  // None when the run could not be started or failed unexpectedly (already reported).
  static std::optional<RepairCommandRun> Run(CommandService& commands, QWidget* owner,
                                             const QString& workspace, const QStringList& arguments,
                                             const RepairRunTexts& texts);

  // "Working folder:\n" W "\n\n" ["Space:\n" S "\n\n"] "Command:\nkovra " C "\n\nTAIL
  // (truncated):\n" T.
  static QString CommandBlock(const QString& workspace, const std::optional<QString>& space,
                              const QString& displayArguments, const QString& tail);
};

}  // namespace kovra::gui
