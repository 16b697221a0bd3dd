#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/RepairPreviews.h"

class QWidget;

namespace kovra::gui {

// Every parity-repair operation of the desktop program, run through `kovra repair ...` in the
// working folder: estimate and prepare for one snapshot, verify, dry run and repair of missing or
// corrupted chunks, and prune and clear of one space (each also as a dry run). Each operation
// checks its inputs, asks before it changes data, runs the command behind a progress dialog
// (RepairCommandRunner) and reports the outcome; it returns a flag or a preview and throws
// nothing. A confirmation that cannot be shown (no owner window) refuses, so nothing is written
// unasked. A blank space means "main" and is always passed as "--space"; a blank selector is
// refused. Holds the window's runner, which must outlive it. UI thread; blocking.
class WorkspaceRepairAction {
 public:
  explicit WorkspaceRepairAction(CommandService& commands) : commands_(commands) {}

  // Asks first, then estimates and shows the summary.
  std::optional<RepairEstimatePreview> TryEstimateWithConfirmation(QWidget* owner,
                                                                   const QString& workspace,
                                                                   const QString& space,
                                                                   const QString& selector);
  // Asks first, then prepares; no estimate runs before.
  bool TryPrepareWithConfirmation(QWidget* owner, const QString& workspace, const QString& space,
                                  const QString& selector);
  // A source that is not clean (exit code 6) still gives a preview; no result dialog.
  std::optional<RepairEstimatePreview> TryEstimate(QWidget* owner, const QString& workspace,
                                                   const QString& space, const QString& selector);
  bool TryPrepare(QWidget* owner, const QString& workspace, const QString& space,
                  const QString& selector);
  bool TryVerifyRepair(QWidget* owner, const QString& workspace, const QString& space,
                       const QString& selector);
  // Unrecoverable chunks (exit code 6) still give a preview; no result dialog.
  std::optional<RepairDryRunPreview> TryDryRun(QWidget* owner, const QString& workspace,
                                               const QString& space, const QString& selector);
  // Repairs only after a dry run found damaged chunks that are all recoverable, and the user
  // agreed; one unrecoverable chunk blocks the whole repair.
  std::optional<RepairRunPreview> TryRepairMissingChunks(QWidget* owner, const QString& workspace,
                                                         const QString& space,
                                                         const QString& selector);
  bool TryPruneDryRun(QWidget* owner, const QString& workspace, const QString& space);
  bool TryPruneWithConfirmation(QWidget* owner, const QString& workspace, const QString& space);
  bool TryClearCurrentSpaceDryRun(QWidget* owner, const QString& workspace, const QString& space);
  // Clears one space only: never "--all-spaces".
  bool TryClearCurrentSpaceWithConfirmation(QWidget* owner, const QString& workspace,
                                            const QString& space);

  // "main" for a blank space, else the space trimmed.
  static QString NormalizeSpace(const QString& space);
  // "repair", subcommand (estimate, prepare or verify), "--space", space, selector.
  static QStringList BuildRepairSnapshotArgList(const QString& subcommand, const QString& space,
                                                const QString& selector);
  static QStringList BuildRepairRunDryRunArgList(const QString& space, const QString& selector);
  static QStringList BuildRepairRunArgList(const QString& space, const QString& selector);
  static QStringList BuildRepairPruneArgList(const QString& space, bool dryRun);
  static QStringList BuildRepairClearDryRunArgList(const QString& space);
  static QStringList BuildRepairClearForceArgList(const QString& space);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
