/*
 * Keeps the newest figures of a running diff and turns them into one line for the writer. Report
 * and ReportWorking store their values and then ask RenderIfDue, which may skip the drawing but
 * not the storing, so the next line drawn shows the newest state. FinishWorking forces a line, and
 * RenderFinalFromResult replaces the running counts with the result's. RenderIfDue, BuildLine and
 * the zero test take no lock themselves; the methods here that reach them hold it.
 */
#include "cli/DiffProgressHub.h"

#include "cli/CliNumberText.h"
#include "core/common/SizeFormatter.h"

namespace kovra {
namespace {

// Begins with the bare compared count, since BuildLine puts the word before it. 1200 compared, of
// them 3 right only, 2 left only, 5 changed and 1190 unchanged, gives "1,200 R3 L2 C5 U1,190".
std::string Counts(const DiffProgress& p) {
  return CliNumberText::FormatGrouped(p.ComparedLeft) + " R" +
         CliNumberText::FormatGrouped(p.RightOnly) + " L" +
         CliNumberText::FormatGrouped(p.LeftOnly) + " C" +
         CliNumberText::FormatGrouped(p.Changed) + " U" + CliNumberText::FormatGrouped(p.Unchanged);
}

}  // namespace

DiffProgressHub::DiffProgressHub(ProgressLineWriter& writer, bool leftIsWorkingFolder,
                                 bool rightIsWorkingFolder, std::string leftToken,
                                 std::string rightToken)
    : writer_(writer),
      anyWorkingFolder_(leftIsWorkingFolder || rightIsWorkingFolder),
      snapshotsPrefix_("Snapshots: " + leftToken + " <-> " + rightToken) {}

void DiffProgressHub::Report(const DiffProgress& value) {
  std::lock_guard guard(lock_);
  last_ = value;
  RenderIfDue(false);
}

void DiffProgressHub::ReportWorking(bool left, std::int64_t entries, std::int64_t bytes) {
  std::lock_guard guard(lock_);
  WorkingSide& side = left ? left_ : right_;
  // The figures replace the stored ones, so callers must pass totals so far, not increments.
  side.Working = true;
  side.Entries = entries;
  side.Bytes = bytes;
  RenderIfDue(false);
}

void DiffProgressHub::FinishWorking(bool left) {
  std::lock_guard guard(lock_);
  (left ? left_ : right_).Working = false;
  // Forced, so the line drops this side's figures at once; BuildLine counts only sides still
  // working.
  RenderIfDue(true);
}

void DiffProgressHub::RenderFinalFromResult(const DiffResult& result) {
  std::lock_guard guard(lock_);
  // Starts from the last report, so fields not set below, such as the loaded counts, keep their
  // values.
  DiffProgress final = last_;
  final.Phase = DiffProgressPhase::Done;
  final.RightOnly = result.RightOnly;
  final.LeftOnly = result.LeftOnly;
  final.Changed = result.Changed;
  final.Unchanged = result.Unchanged;
  final.ComparedLeft = final.RightOnly + final.LeftOnly + final.Changed + final.Unchanged;
  last_ = final;
  drawn_ = true;
  throttle_.Pass(true);
  writer_.Overwrite(BuildLine());
}

std::string DiffProgressHub::BuildLine() const {
  std::string prefix;
  if (!anyWorkingFolder_) {
    prefix = snapshotsPrefix_;
  } else {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    // Both sides add up while both work: 10 and 5 entries show as 15.
    for (const WorkingSide* side : {&left_, &right_}) {
      if (!side->Working) continue;
      entries += side->Entries;
      bytes += side->Bytes;
    }
    prefix = "Working: " + CliNumberText::FormatGrouped(entries) + " entries " +
             SizeFormatter::FormatBytes(bytes);
  }
  std::string phase;
  switch (last_.Phase) {
    case DiffProgressPhase::LoadingLeft:
      phase = "Diff: loading-left " + CliNumberText::FormatGrouped(last_.LoadedLeft) + " entries";
      break;
    case DiffProgressPhase::LoadingRight:
      phase = "Diff: loading-right " + CliNumberText::FormatGrouped(last_.LoadedRight) + " entries";
      break;
    case DiffProgressPhase::Finalizing:
      phase = "Diff: finalizing compared " + Counts(last_);
      break;
    // Done is worded like Comparing, so the final line differs only in its counts.
    case DiffProgressPhase::Comparing:
    case DiffProgressPhase::Done:
      phase = "Diff: compared " + Counts(last_);
      break;
  }
  return prefix + " | " + phase;
}

void DiffProgressHub::RenderIfDue(bool force) {
  // A forced call passes both the throttle and the zero test.
  if (!force && (!throttle_.Due() || ShouldSuppressInitialAllZeroLine())) return;
  throttle_.Pass(true);
  drawn_ = true;
  writer_.Overwrite(BuildLine());
}

bool DiffProgressHub::ShouldSuppressInitialAllZeroLine() const {
  // Zeros are held back only before the first drawing; later ones are real news and may be drawn.
  if (drawn_) return false;
  for (const WorkingSide* side : {&left_, &right_}) {
    if (side->Working && (side->Entries > 0 || side->Bytes > 0)) return false;
  }
  return last_.LoadedLeft <= 0 && last_.LoadedRight <= 0 && last_.ComparedLeft <= 0 &&
         last_.RightOnly <= 0 && last_.LeftOnly <= 0 && last_.Changed <= 0 &&
         last_.Unchanged <= 0;
}

}  // namespace kovra
