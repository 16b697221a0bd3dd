#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/RepairPreviews.h"

class QWidget;

namespace kovra::gui {

// Every parity-repair operation of the desktop program, run through `kovra repair ...` in the
// working folder: estimate and prepare for one snapshot, verify, dry run and repair of missing or
// corrupted chunks, and prune and clear of one space (each also as a dry run). Each operation
// checks its inputs, asks before it changes data, runs the command behind a progress dialog
// (RepairCommandRunner) and reports the outcome; it hands its caller a flag or a preview and
// throws nothing. A confirmation that cannot be shown (no owner window) refuses, so nothing is
// written unasked. A blank space means "main" and is always passed as "--space"; a blank selector
// is refused. Holds the window's runner, which must outlive it.
//
// UI thread. An operation returns at once and its run goes on; `done` is called exactly once when
// it has ended (at once when it stopped before running anything). When the owner window closes
// or goes during a run, the run is cancelled and `done` is never called.
class WorkspaceRepairAction {
 public:
  using EstimateDone = std::function<void(std::optional<RepairEstimatePreview>)>;
  using DryRunDone = std::function<void(std::optional<RepairDryRunPreview>)>;
  using RepairDone = std::function<void(std::optional<RepairRunPreview>)>;

  explicit WorkspaceRepairAction(CommandService& commands) : commands_(commands) {}

  // Asks first, then estimates and shows the summary.
  void TryEstimateWithConfirmation(QWidget* owner, const QString& workspace, const QString& space,
                                   const QString& selector, EstimateDone done = {});
  // Asks first, then prepares; no estimate runs before.
  void TryPrepareWithConfirmation(QWidget* owner, const QString& workspace, const QString& space,
                                  const QString& selector, ActionDone done = {});
  // A source that is not clean (exit code 6) still gives a preview; no result dialog.
  void TryEstimate(QWidget* owner, const QString& workspace, const QString& space,
                   const QString& selector, EstimateDone done = {});
  void TryPrepare(QWidget* owner, const QString& workspace, const QString& space,
                  const QString& selector, ActionDone done = {});
  void TryVerifyRepair(QWidget* owner, const QString& workspace, const QString& space,
                       const QString& selector, ActionDone done = {});
  // Unrecoverable chunks (exit code 6) still give a preview; no result dialog.
  void TryDryRun(QWidget* owner, const QString& workspace, const QString& space,
                 const QString& selector, DryRunDone done = {});
  // Repairs only after a dry run found damaged chunks that are all recoverable, and the user
  // agreed; one unrecoverable chunk blocks the whole repair.
  void TryRepairMissingChunks(QWidget* owner, const QString& workspace, const QString& space,
                              const QString& selector, RepairDone done = {});
  void TryPruneDryRun(QWidget* owner, const QString& workspace, const QString& space,
                      ActionDone done = {});
  void TryPruneWithConfirmation(QWidget* owner, const QString& workspace, const QString& space,
                                ActionDone done = {});
  void TryClearCurrentSpaceDryRun(QWidget* owner, const QString& workspace, const QString& space,
                                  ActionDone done = {});
  // Clears one space only: never "--all-spaces".
  void TryClearCurrentSpaceWithConfirmation(QWidget* owner, const QString& workspace,
                                            const QString& space, ActionDone done = {});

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
