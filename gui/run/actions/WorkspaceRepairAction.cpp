/*
 * Drives the `kovra repair` subcommands from the GUI and turns their outcome into dialogs and one
 * callback. An operation first checks its inputs into a RepairInputs, then builds an argument list
 * and hands it to RepairCommandRunner, which comes back later with an optional run. Success is
 * either reported as a command block with the output tail, or the output is parsed into a preview
 * for the caller. The asking variants put a confirmation in front, and the repair of missing
 * chunks chains a dry run, a set of gates, a question and the real run. The continuations copy
 * what they need and hold the CommandService by reference at most, so they do not use the action
 * object itself.
 */
#include "gui/run/actions/WorkspaceRepairAction.h"

#include <QFileInfo>
#include <QLocale>
#include <exception>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/RepairCommandRunner.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/actions/RepairCliOutputParser.h"

namespace kovra::gui {

namespace {

// These tables live as long as the program, so a reference handed to a run stays valid after the
// starting method has returned. The fifth value is true just for the estimate and the repair dry
// run, the two operations whose contract lets exit code 6 still give a preview.
const RepairRunTexts kEstimate{"Estimating repair data...", "Repair estimate canceled",
                               "Repair estimate failed", "repair estimate", true};
const RepairRunTexts kPrepare{"Preparing repair data...", "Repair prepare canceled",
                              "Repair prepare failed", "repair prepare", false};
const RepairRunTexts kVerify{"Verifying repair data...", "Repair verify canceled",
                             "Repair verify failed", "repair verify", false, true};
const RepairRunTexts kDryRun{"Repair dry run...", "Repair dry run canceled", "Repair dry run failed",
                             "repair run --dry-run", true};
const RepairRunTexts kRepair{"Repairing missing chunks...", "Repair run canceled", "Repair run failed",
                             "repair run", false};
const RepairRunTexts kPruneDryRun{"Checking repair prune...", "Repair prune dry run canceled",
                                  "Repair prune dry run failed", "repair prune --dry-run", false};
const RepairRunTexts kPrune{"Pruning repair data...", "Repair prune canceled", "Repair prune failed",
                            "repair prune", false};
const RepairRunTexts kClearDryRun{"Checking repair clear...", "Repair clear dry run canceled",
                                  "Repair clear dry run failed", "repair clear --dry-run", false};
const RepairRunTexts kClear{"Clearing repair data...", "Repair clear canceled", "Repair clear failed",
                            "repair clear --force", false};

// The inputs every operation works with once they passed the checks.
struct RepairInputs {
  // Not owned. The struct is copied into callbacks that run later, so this pointer is usable there
  // only because a run whose owner window has gone never calls back.
  QWidget* Owner = nullptr;
  // Holds the normalized name, never a blank one, so the argument builders can put it after
  // "--space" without another check.
  QString Space;
  // Trimmed and not empty for snapshot operations. Space-wide operations leave it empty, and their
  // argument builders take no selector.
  QString Selector;
};

// Groups digits by the default locale, so 1234567 reads "1,234,567" under US English. The cast
// settles on one toString overload, whichever built-in type std::int64_t is on the platform.
QString Count(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

// Stops at the first problem and shows one dialog for it, so a false result has already been
// explained to the user and callers end without another message.
bool ValidateWorkspaceOnly(QWidget* owner, const QString& workspace) {
  // Must come before the folder test: an empty path is not a directory either and would be
  // reported as a folder that no longer exists. Only the test trims; the path itself is used as
  // given from here on.
  if (workspace.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No working folder"),
                         QStringLiteral("Select a working folder first."),
                         QStringLiteral("Use File -> Open Folder..."), MessageWindowIcon::Info);
    return false;
  }
  if (!QFileInfo(workspace).isDir()) {
    UserMessages::Inform(owner, QStringLiteral("Folder not found"),
                         QStringLiteral("The working folder no longer exists."), workspace,
                         MessageWindowIcon::Error);
    return false;
  }
  if (!UserMessages::WorkspaceLooksInitialized(workspace)) {
    UserMessages::InformNotInitialized(owner, workspace);
    return false;
  }
  return true;
}

bool ValidateWorkspaceAndSelector(QWidget* owner, const QString& workspace, const QString& selector,
                                  const QString& title) {
  // The folder comes first, so with both a bad folder and a blank selector the user sees only the
  // folder message.
  if (!ValidateWorkspaceOnly(owner, workspace)) return false;
  // Without this check a blank selector would end up as an empty last argument of the command.
  if (selector.trimmed().isEmpty()) {
    UserMessages::Inform(owner, title, QStringLiteral("Select a snapshot first."),
                         QStringLiteral("Repair data is prepared and verified per source snapshot."),
                         MessageWindowIcon::Info);
    return false;
  }
  return true;
}

std::optional<RepairInputs> CheckSnapshotInputs(QWidget* control, const QString& workspace,
                                                const QString& space, const QString& selector,
                                                const QString& title) {
  // The control may be any widget inside a window. Its owner window is looked up once here, and
  // the same one then serves as parent for the checks, the questions, the run and the report.
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!ValidateWorkspaceAndSelector(owner, workspace, selector, title)) return std::nullopt;
  // The one place where snapshot inputs are cleaned up: both values are trimmed here and a blank
  // space becomes "main". Code after this should use the returned struct, not the raw parameters.
  return RepairInputs{owner, WorkspaceRepairAction::NormalizeSpace(space), selector.trimmed()};
}

std::optional<RepairInputs> CheckSpaceInputs(QWidget* control, const QString& workspace,
                                             const QString& space) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!ValidateWorkspaceOnly(owner, workspace)) return std::nullopt;
  return RepairInputs{owner, WorkspaceRepairAction::NormalizeSpace(space), {}};
}

// "Working folder:\n" W "\n\nSpace:\n" S "\n\nSnapshot:\n" X "\n\n": the head of the details of
// the snapshot confirmations and the estimate summary.
QString SnapshotHead(const QString& workspace, const RepairInputs& in) {
  return QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") + in.Space +
         QStringLiteral("\n\nSnapshot:\n") + in.Selector + QStringLiteral("\n\n");
}

// Returns true only for an explicit Ok; whatever else the dialog gives counts as a refusal. The
// default answer is left to the caller, since the questions differ in how much an accidental
// confirmation would cost.
bool Confirm(QWidget* owner, const QString& title, const QString& message, const QString& details,
             MessageWindowIcon icon, MessageWindowResult defaultResult) {
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Details = details;
  options.Buttons = MessageWindowButtons::OkCancel;
  options.Icon = icon;
  options.DefaultResult = defaultResult;
  options.CancelResult = MessageWindowResult::Cancel;
  return UserMessages::ShowMessage(owner, options) == MessageWindowResult::Ok;
}

// Parses a successful run's output; an error on the way is reported under `title` and gives none.
template <typename Preview, typename Parse>
std::optional<Preview> ParseOrReport(QWidget* owner, const QString& workspace,
                                     const QStringList& arguments, const RepairCommandRun& run,
                                     Parse parse, const QString& title, const QString& message,
                                     int tailLines, int tailChars) {
  // `parse` may throw on output it does not understand. Catching everything here keeps the promise
  // that operations throw nothing, which matters because this runs inside a run's callback, where
  // the code that started the operation is no longer on the stack.
  try {
    return parse(run.StdOut);
  } catch (...) {
    // Shown although the command itself succeeded, so the details carry the folder, the command,
    // the error and the output tail. The caller gets an empty optional and must not report the
    // failure a second time.
    UserMessages::Inform(owner, title, message,
                         QStringLiteral("Working folder:\n") + workspace +
                         QStringLiteral("\n\nCommand:\nkovra ") + CommandLineFormatter::Format(arguments) +
                         QStringLiteral("\n\nError:\n") + UserMessages::FullErrorText(std::current_exception()) +
                         QStringLiteral("\n\nTAIL (truncated):\n") +
                         RepairCliOutputParser::FormatTail(run.Result.Tail, tailLines, tailChars),
                     MessageWindowIcon::Error);
    return std::nullopt;
  }
}

// The optional is tested first because a run can come back empty. Callbacks dereference `run` only
// after this returned true. On false they show nothing themselves, as the cancel and failure texts
// already went to the runner with the RepairRunTexts.
bool Succeeded(const std::optional<RepairCommandRun>& run) { return run && run->Succeeded; }

// Hands an outcome to `done` when there is one.
template <typename Value>
void Hand(const std::function<void(std::optional<Value>)>& done, std::optional<Value> value) {
  // `done` defaults to an empty function in the header, and calling an empty std::function throws.
  // Callers that pass std::nullopt must name the type, as in Hand<RepairRunPreview>(done,
  // std::nullopt), because the compiler cannot deduce Value from nullopt.
  if (done) done(std::move(value));
}

// A run of a space-wide operation whose success report carries the space.
void RunAndReportSpace(CommandService& commands, const RepairInputs& in, const QString& workspace,
                       const QStringList& arguments, const RepairRunTexts& texts,
                       const QString& successTitle, const QString& successMessage, bool spaceBlock,
                       ActionDone done) {
  // The run outlives this call, so the lambda copies the strings, the arguments and the inputs
  // instead of keeping the references it was given. `done` is moved in, and from then on the
  // callback alone is responsible for calling it.
  RepairCommandRunner::Start(
      commands, in.Owner, workspace, arguments, texts,
      [in, workspace, arguments, successTitle, successMessage, spaceBlock,
       done = std::move(done)](std::optional<RepairCommandRun> run) {
        if (!Succeeded(run)) return ReportDone(done, false);
        // The two dry runs pass spaceBlock as true and get a separate space block. The real prune
        // and clear pass false, and there the space still shows in the formatted command after
        // "--space".
        UserMessages::Inform(in.Owner, successTitle, successMessage,
                         RepairCommandRunner::CommandBlock(
                             workspace, spaceBlock ? std::optional<QString>(in.Space) : std::nullopt,
                             CommandLineFormatter::Format(arguments),
                             RepairCliOutputParser::FormatTail(run->Result.Tail, 160, 32000)),
                         MessageWindowIcon::Info);
        // Comes after the report, so a caller that refreshes its view on `done` does so once the
        // report call has returned.
        ReportDone(done, true);
      });
}

// A run of a snapshot operation whose success report is the command block with the tail.
void RunAndReportSnapshot(CommandService& commands, const RepairInputs& in, const QString& workspace,
                          const QStringList& arguments, const RepairRunTexts& texts,
                          const QString& successTitle, const QString& successMessage, int tailLines,
                          int tailChars, ActionDone done) {
  // Works like RunAndReportSpace, but never adds a space block and lets the caller size the tail:
  // prepare keeps up to 120 lines and 24000 characters, verify 100 and 20000.
  RepairCommandRunner::Start(
      commands, in.Owner, workspace, arguments, texts,
      [in, workspace, arguments, successTitle, successMessage, tailLines, tailChars,
       done = std::move(done)](std::optional<RepairCommandRun> run) {
        if (!Succeeded(run)) return ReportDone(done, false);
        UserMessages::Inform(in.Owner, successTitle, successMessage,
                         RepairCommandRunner::CommandBlock(
                             workspace, std::nullopt, CommandLineFormatter::Format(arguments),
                             RepairCliOutputParser::FormatTail(run->Result.Tail, tailLines, tailChars)),
                         MessageWindowIcon::Info);
        ReportDone(done, true);
      });
}

// Asks the repair's confirmation after a dry run and runs the repair when the user agreed.
void RepairAfterDryRun(CommandService& commands, const RepairInputs& in, const QString& workspace,
                       const RepairDryRunPreview& p, WorkspaceRepairAction::RepairDone done) {
  const QString title = QStringLiteral("Repair Missing Chunks");
  // The gates run from "nothing to do" to "not allowed" to "nothing possible", and each one ends
  // the operation before anything is written. With 0 damaged chunks the user just sees the dry-run
  // output.
  if (p.MissingOrCorruptedChunks <= 0) {
    UserMessages::Inform(in.Owner, title, QStringLiteral("No missing or corrupted chunks were found."),
                     p.RawOutput, MessageWindowIcon::Info);
    // The caller gets the same empty result here as for a blocked, refused or failed repair, so it
    // cannot tell from the value alone that there was nothing to repair.
    return Hand<RepairRunPreview>(done, std::nullopt);
  }
  // Even one unrecoverable chunk stops the repair. With 5 damaged, 4 recoverable and 1
  // unrecoverable, the 4 are not restored either; the message points to the CLI for a partial
  // repair.
  if (p.UnrecoverableChunks > 0) {
    UserMessages::Inform(in.Owner, QStringLiteral("Repair blocked"),
                     QStringLiteral("Some chunks are unrecoverable. GUI repair was not started."),
                     QStringLiteral("Missing/corrupted chunks: ") + Count(p.MissingOrCorruptedChunks) +
                         QStringLiteral("\nRecoverable: ") + Count(p.RecoverableChunks) +
                         QStringLiteral("\nUnrecoverable: ") + Count(p.UnrecoverableChunks) +
                         QStringLiteral("\n\nUse the CLI for advanced partial repair if needed.\n\n") +
                         p.RawOutput,
                     MessageWindowIcon::Warning);
    return Hand<RepairRunPreview>(done, std::nullopt);
  }
  // Reached only when damage was found and none of it counts as unrecoverable. It catches counts
  // that do not add up, such as 3 damaged, 0 recoverable and 0 unrecoverable, so that no repair is
  // offered with nothing to restore.
  if (p.RecoverableChunks <= 0) {
    UserMessages::Inform(in.Owner, title, QStringLiteral("No recoverable chunks were found."), p.RawOutput,
                     MessageWindowIcon::Info);
    return Hand<RepairRunPreview>(done, std::nullopt);
  }
  // The figures in the question come from the dry run that just ended, so the user agrees to a
  // known number of chunks. The repair command then looks at the storage anew and reports its own
  // counts.
  if (!Confirm(in.Owner, title,
               QStringLiteral("Restore recoverable chunks into normal repository storage?"),
               SnapshotHead(workspace, in) + QStringLiteral("Missing/corrupted chunks:\n") +
                   Count(p.MissingOrCorruptedChunks) + QStringLiteral("\n\nRecoverable:\n") +
                   Count(p.RecoverableChunks) + QStringLiteral("\n\nUnrecoverable:\n") +
                   Count(p.UnrecoverableChunks) +
                   QStringLiteral("\n\nThis writes recovered chunks into normal repository storage.\nNo "
                                  "snapshots will be deleted.\n\nDry-run output:\n") +
                   p.RawOutput,
               MessageWindowIcon::Question, MessageWindowResult::Ok)) {
    return Hand<RepairRunPreview>(done, std::nullopt);
  }
  // Uses the same space and selector as the dry run; the two commands differ only in the
  // "--dry-run" flag.
  const QStringList arguments = WorkspaceRepairAction::BuildRepairRunArgList(in.Space, in.Selector);
  // `done` is moved only now, after the last gate that could still have needed it. Any new early
  // return has to stand above this call and hand over an empty result itself.
  RepairCommandRunner::Start(
      commands, in.Owner, workspace, arguments, kRepair,
      [in, workspace, arguments, done = std::move(done)](std::optional<RepairCommandRun> run) {
        if (!Succeeded(run)) return Hand<RepairRunPreview>(done, std::nullopt);
        const std::optional<RepairRunPreview> repaired = ParseOrReport<RepairRunPreview>(
            in.Owner, workspace, arguments, *run, &RepairCliOutputParser::ParseRun,
            QStringLiteral("Repair run parse failed"),
            QStringLiteral("Repair run completed, but the output could not be parsed."), 160, 32000);
        // By now the repair command has finished and may have written chunks. An empty result from
        // here means only that its output could not be read, not that the storage is unchanged.
        if (!repaired) return Hand<RepairRunPreview>(done, std::nullopt);
        UserMessages::Inform(
            in.Owner, QStringLiteral("Repair completed"), QStringLiteral("Repair run finished successfully."),
            QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nCommand:\nkovra ") +
                CommandLineFormatter::Format(arguments) + QStringLiteral("\n\nMissing/corrupted chunks:\n") +
                Count(repaired->MissingOrCorruptedChunks) + QStringLiteral("\nRecoverable:\n") +
                Count(repaired->RecoverableChunks) + QStringLiteral("\nUnrecoverable:\n") +
                Count(repaired->UnrecoverableChunks) + QStringLiteral("\nRepaired:\n") +
                Count(repaired->RepairedChunks) + QStringLiteral("\n\nTAIL (truncated):\n") +
                RepairCliOutputParser::FormatTail(run->Result.Tail, 160, 32000),
            MessageWindowIcon::Info);
        Hand(done, repaired);
      });
}

}  // namespace

void WorkspaceRepairAction::TryEstimateWithConfirmation(QWidget* control, const QString& workspace,
                                                        const QString& space, const QString& selector,
                                                        EstimateDone done) {
  // Checks before asking, so the user is never asked to confirm an operation that cannot start.
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Repair Data Estimate"));
  if (!in) return Hand<RepairEstimatePreview>(done, std::nullopt);
  if (!Confirm(in->Owner, QStringLiteral("Repair Data Estimate"),
               QStringLiteral("Estimate repair data for the selected snapshot?\nThis may take time for "
                              "large snapshots."),
               SnapshotHead(workspace, *in) + QStringLiteral("No repair data will be written."),
               MessageWindowIcon::Question, MessageWindowResult::Cancel)) {
    return Hand<RepairEstimatePreview>(done, std::nullopt);
  }
  // TryEstimate gets the raw parameters and checks them again, because it is also an entry point
  // of its own. The second check also catches a folder that disappeared while the question was
  // open. The inputs captured here serve only the summary.
  TryEstimate(control, workspace, space, selector,
              [in = *in, workspace, done = std::move(done)](std::optional<RepairEstimatePreview> preview) {
                // Nothing is shown here: a failed check or unreadable output has already been
                // reported further down the chain.
                if (!preview) return Hand<RepairEstimatePreview>(done, std::nullopt);
                const bool clean = preview->SourceIsClean;
                // Only the chunk counts are numbers and need Count; the sizes and the overhead
                // arrive as ready text in the preview and are shown unchanged.
                const QStringList lines{
                    QStringLiteral("Source chunks: ") + Count(preview->SourceChunks),
                    QStringLiteral("Source logical size: ") + preview->SourceLogicalSizeText,
                    QStringLiteral("Source CAS physical bytes: ") + preview->SourceCasPhysicalBytesText,
                    QStringLiteral("Estimated repair shard bytes: ") + preview->RepairShardBytesText,
                    QStringLiteral("Padding bytes: ") + preview->PaddingBytesText,
                    QStringLiteral("Segment padding bytes: ") + preview->SegmentPaddingBytesText,
                    QStringLiteral("Estimated overhead: ") + preview->EffectiveOverheadText,
                    QStringLiteral("Missing chunks: ") + Count(preview->MissingChunks),
                    QStringLiteral("Corrupted chunks: ") + Count(preview->CorruptedChunks),
                    QStringLiteral("Source clean: ") + (clean ? QStringLiteral("yes") : QStringLiteral("no")),
                };
                // Missing or corrupted source chunks do not make the estimate a failure. They
                // change the title, message and icon to a warning, and the caller still receives
                // the preview.
                UserMessages::Inform(
                    in.Owner,
                    clean ? QStringLiteral("Repair estimate completed")
                          : QStringLiteral("Repair estimate completed with warnings"),
                    clean ? QStringLiteral("Repair data estimate finished successfully.")
                          : QStringLiteral("The selected snapshot has missing or corrupted chunks. Prepare "
                                           "repair data only after resolving the source CAS issues."),
                    SnapshotHead(workspace, in) + lines.join(QLatin1Char('\n')) +
                        QStringLiteral("\n\nSTDOUT:\n") + preview->RawOutput,
                    clean ? MessageWindowIcon::Info : MessageWindowIcon::Warning);
                // Must stay last, since the summary above reads the preview that is moved away
                // here.
                Hand(done, std::move(preview));
              });
}

void WorkspaceRepairAction::TryPrepareWithConfirmation(QWidget* control, const QString& workspace,
                                                       const QString& space, const QString& selector,
                                                       ActionDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Prepare Repair Data"));
  if (!in) return ReportDone(done, false);
  // Cancel is the default answer because preparing can take long and uses disk space.
  if (!Confirm(in->Owner, QStringLiteral("Prepare Repair Data"),
               QStringLiteral("Prepare repair data for the selected snapshot?\nThis may take time and "
                              "use additional disk space."),
               SnapshotHead(workspace, *in) +
                   QStringLiteral("This creates repair-layer data only.\nNo snapshots will be deleted.\n\n"
                                  "Estimate is not run automatically from this command. Use Repair "
                                  "Data... -> Estimate... first if needed."),
               MessageWindowIcon::Question, MessageWindowResult::Cancel)) {
    return ReportDone(done, false);
  }
  // From here on TryPrepare calls `done`, including when its own repeated checks fail, so this
  // method must not call it again.
  TryPrepare(control, workspace, space, selector, std::move(done));
}

void WorkspaceRepairAction::TryEstimate(QWidget* control, const QString& workspace, const QString& space,
                                        const QString& selector, EstimateDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Repair estimate"));
  if (!in) return Hand<RepairEstimatePreview>(done, std::nullopt);
  const QStringList arguments =
      BuildRepairSnapshotArgList(QStringLiteral("estimate"), in->Space, in->Selector);
  // Shows no result dialog on success, so that TryEstimateWithConfirmation can add its own summary
  // and other callers can use the preview quietly. The callback keeps only the owner, folder and
  // arguments, which is all an error report needs.
  RepairCommandRunner::Start(
      commands_, in->Owner, workspace, arguments, kEstimate,
      [owner = in->Owner, workspace, arguments, done = std::move(done)](std::optional<RepairCommandRun> run) {
        if (!Succeeded(run)) return Hand<RepairEstimatePreview>(done, std::nullopt);
        // A parse failure arrives as an empty optional and is passed on as it is, so `done` is
        // called once on either path.
        Hand(done, ParseOrReport<RepairEstimatePreview>(
                       owner, workspace, arguments, *run, &RepairCliOutputParser::ParseEstimate,
                       QStringLiteral("Repair estimate parse failed"),
                       QStringLiteral("Repair estimate completed, but the output could not be parsed."), 120,
                       24000));
      });
}

void WorkspaceRepairAction::TryPrepare(QWidget* control, const QString& workspace, const QString& space,
                                       const QString& selector, ActionDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Prepare Repair Data"));
  if (!in) return ReportDone(done, false);
  // Starts without a question, although it writes repair data. Code that reacts to a user command
  // should go through TryPrepareWithConfirmation.
  RunAndReportSnapshot(commands_, *in, workspace,
                       BuildRepairSnapshotArgList(QStringLiteral("prepare"), in->Space, in->Selector),
                       kPrepare, QStringLiteral("Repair data prepared"),
                       QStringLiteral("Repair data was prepared successfully."), 120, 24000, std::move(done));
}

void WorkspaceRepairAction::TryVerifyRepair(QWidget* control, const QString& workspace,
                                            const QString& space, const QString& selector,
                                            ActionDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Repair verify"));
  if (!in) return ReportDone(done, false);
  RunAndReportSnapshot(commands_, *in, workspace,
                       BuildRepairSnapshotArgList(QStringLiteral("verify"), in->Space, in->Selector),
                       kVerify, QStringLiteral("Repair verify completed"),
                       QStringLiteral("Repair data verification finished successfully."), 100, 20000,
                       std::move(done));
}

void WorkspaceRepairAction::TryDryRun(QWidget* control, const QString& workspace, const QString& space,
                                      const QString& selector, DryRunDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Repair dry run"));
  if (!in) return Hand<RepairDryRunPreview>(done, std::nullopt);
  // The list is kept in a variable because it is used twice: for the run, and again in the error
  // report if the output cannot be parsed.
  const QStringList arguments = BuildRepairRunDryRunArgList(in->Space, in->Selector);
  RepairCommandRunner::Start(
      commands_, in->Owner, workspace, arguments, kDryRun,
      [owner = in->Owner, workspace, arguments, done = std::move(done)](std::optional<RepairCommandRun> run) {
        if (!Succeeded(run)) return Hand<RepairDryRunPreview>(done, std::nullopt);
        Hand(done, ParseOrReport<RepairDryRunPreview>(
                       owner, workspace, arguments, *run, &RepairCliOutputParser::ParseDryRun,
                       QStringLiteral("Repair dry run parse failed"),
                       QStringLiteral("Repair dry run completed, but the output could not be parsed."), 120,
                       24000));
      });
}

void WorkspaceRepairAction::TryRepairMissingChunks(QWidget* control, const QString& workspace,
                                                   const QString& space, const QString& selector,
                                                   RepairDone done) {
  const std::optional<RepairInputs> in =
      CheckSnapshotInputs(control, workspace, space, selector, QStringLiteral("Repair Missing Chunks"));
  if (!in) return Hand<RepairRunPreview>(done, std::nullopt);
  // Repair always begins with a fresh dry run, whose preview decides whether the user is asked at
  // all. The lambda is mutable because it moves `done` on into RepairAfterDryRun; a const copy
  // could not be moved from.
  TryDryRun(control, workspace, space, selector,
            [&commands = commands_, in = *in, workspace,
             done = std::move(done)](std::optional<RepairDryRunPreview> dryRun) mutable {
              // The dry run was cancelled, failed or could not be parsed. Without its counts the
              // gates have nothing to judge, so the repair does not start.
              if (!dryRun) return Hand<RepairRunPreview>(done, std::nullopt);
              RepairAfterDryRun(commands, in, workspace, *dryRun, std::move(done));
            });
}

void WorkspaceRepairAction::TryPruneDryRun(QWidget* control, const QString& workspace, const QString& space,
                                           ActionDone done) {
  const std::optional<RepairInputs> in = CheckSpaceInputs(control, workspace, space);
  if (!in) return ReportDone(done, false);
  // Only the `true` makes this a dry run; it adds "--dry-run" to the same command the real prune
  // uses.
  RunAndReportSpace(commands_, *in, workspace, BuildRepairPruneArgList(in->Space, true), kPruneDryRun,
                    QStringLiteral("Repair prune dry run completed"),
                    QStringLiteral("Repair prune dry run completed. No repair data was deleted."), true,
                    std::move(done));
}

void WorkspaceRepairAction::TryPruneWithConfirmation(QWidget* control, const QString& workspace,
                                                     const QString& space, ActionDone done) {
  const std::optional<RepairInputs> in = CheckSpaceInputs(control, workspace, space);
  if (!in) return ReportDone(done, false);
  // Built before the question so that the command shown in the dialog and the one that runs come
  // from the same list.
  const QStringList arguments = BuildRepairPruneArgList(in->Space, false);
  if (!Confirm(in->Owner, QStringLiteral("Prune Repair Data"),
               QStringLiteral("Delete unused or incomplete repair data for this space?"),
               QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") + in->Space +
                   QStringLiteral("\n\nCommand:\nkovra ") + CommandLineFormatter::Format(arguments) +
                   QStringLiteral("\n\nSnapshots are not deleted. Only unused repair-layer data is removed."),
               MessageWindowIcon::Warning, MessageWindowResult::Ok)) {
    return ReportDone(done, false);
  }
  // No dry run comes first here; the user's agreement alone starts the deletion.
  RunAndReportSpace(commands_, *in, workspace, arguments, kPrune, QStringLiteral("Repair prune completed"),
                    QStringLiteral("Unused repair data was pruned successfully."), false, std::move(done));
}

void WorkspaceRepairAction::TryClearCurrentSpaceDryRun(QWidget* control, const QString& workspace,
                                                       const QString& space, ActionDone done) {
  const std::optional<RepairInputs> in = CheckSpaceInputs(control, workspace, space);
  if (!in) return ReportDone(done, false);
  RunAndReportSpace(commands_, *in, workspace, BuildRepairClearDryRunArgList(in->Space), kClearDryRun,
                    QStringLiteral("Repair clear dry run completed"),
                    QStringLiteral("Repair clear dry run completed. No repair data was deleted."), true,
                    std::move(done));
}

void WorkspaceRepairAction::TryClearCurrentSpaceWithConfirmation(QWidget* control, const QString& workspace,
                                                                 const QString& space, ActionDone done) {
  const std::optional<RepairInputs> in = CheckSpaceInputs(control, workspace, space);
  if (!in) return ReportDone(done, false);
  // "--force" goes along because the question is asked in the GUI. This list should therefore only
  // be run after the confirmation below.
  const QStringList arguments = BuildRepairClearForceArgList(in->Space);
  // Cancel is the default answer, as this removes all repair data of the space and not just the
  // unused part that prune takes.
  if (!Confirm(in->Owner, QStringLiteral("Clear Repair Data"),
               QStringLiteral("Delete all repair data for the current space?"),
               QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") + in->Space +
                   QStringLiteral("\n\nCommand:\nkovra ") + CommandLineFormatter::Format(arguments) +
                   QStringLiteral("\n\nThis does not delete snapshots or normal CAS chunks.\nIt deletes "
                                  "repair data only for the selected space. The GUI never uses "
                                  "--all-spaces."),
               MessageWindowIcon::Warning, MessageWindowResult::Cancel)) {
    return ReportDone(done, false);
  }
  RunAndReportSpace(commands_, *in, workspace, arguments, kClear, QStringLiteral("Repair clear completed"),
                    QStringLiteral("Repair data for the current space was cleared successfully."), false,
                    std::move(done));
}

QString WorkspaceRepairAction::NormalizeSpace(const QString& space) {
  const QString trimmed = space.trimmed();
  // " docs " becomes "docs", and "" or "   " becomes "main". Upper and lower case are left as they
  // are.
  return trimmed.isEmpty() ? QStringLiteral("main") : trimmed;
}

QStringList WorkspaceRepairAction::BuildRepairSnapshotArgList(const QString& subcommand,
                                                              const QString& space,
                                                              const QString& selector) {
  // For "verify", space "main" and a selector X this gives: repair verify --space main X. Each
  // element is one argument, so a space name containing blanks stays in one piece; quoting matters
  // only for the displayed text.
  return {QStringLiteral("repair"), subcommand, QStringLiteral("--space"), space, selector};
}

QStringList WorkspaceRepairAction::BuildRepairRunDryRunArgList(const QString& space,
                                                               const QString& selector) {
  // The flag stands before the selector, which keeps the selector last as in the other snapshot
  // commands.
  return {QStringLiteral("repair"), QStringLiteral("run"), QStringLiteral("--space"), space,
          QStringLiteral("--dry-run"), selector};
}

QStringList WorkspaceRepairAction::BuildRepairRunArgList(const QString& space, const QString& selector) {
  return {QStringLiteral("repair"), QStringLiteral("run"), QStringLiteral("--space"), space, selector};
}

QStringList WorkspaceRepairAction::BuildRepairPruneArgList(const QString& space, bool dryRun) {
  QStringList arguments{QStringLiteral("repair"), QStringLiteral("prune"), QStringLiteral("--space"), space};
  // Without the flag the command really deletes, so callers have to choose `dryRun` deliberately.
  if (dryRun) arguments << QStringLiteral("--dry-run");
  return arguments;
}

QStringList WorkspaceRepairAction::BuildRepairClearDryRunArgList(const QString& space) {
  // Differs from the deleting form only in its last element, "--dry-run" in place of "--force".
  // Both name exactly one space.
  return {QStringLiteral("repair"), QStringLiteral("clear"), QStringLiteral("--space"), space,
          QStringLiteral("--dry-run")};
}

QStringList WorkspaceRepairAction::BuildRepairClearForceArgList(const QString& space) {
  return {QStringLiteral("repair"), QStringLiteral("clear"), QStringLiteral("--space"), space,
          QStringLiteral("--force")};
}

}  // namespace kovra::gui
