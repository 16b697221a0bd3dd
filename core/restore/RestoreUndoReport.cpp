#include "core/restore/RestoreUndoReport.h"

#include <fmt/format.h>

namespace kovra {
namespace {

std::string Entries(std::int64_t count) {
  return fmt::format("{} entr{}", count, count == 1 ? "y" : "ies");
}

std::string WasOrWere(std::int64_t count) { return count == 1 ? "was" : "were"; }

std::string Listed(const std::vector<RestoreUndoOutcome::Entry>& entries, std::int64_t count,
                   bool quoted, std::string_view between) {
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += "; ";
    text += quoted ? fmt::format("'{}'{}{}", entry.Path, between, entry.Why)
                   : fmt::format("{}{}({})", entry.Path, between, entry.Why);
  }
  const auto more = count - static_cast<std::int64_t>(entries.size());
  if (more > 0) text += fmt::format("; and {} more", more);
  return text;
}

}  // namespace

std::string RestoreUndoReport::Describe(const ConfinedDirectory& workspace,
                                        std::string_view subject, std::string_view stashFolder,
                                        const RestoreUndoOutcome& outcome) {
  std::string text;
  if (outcome.Distrust) {
    text = fmt::format(
        "{} was not undone: its journal cannot be trusted ({}), so none of its "
        "steps was applied.",
        subject, *outcome.Distrust);
  } else {
    text = fmt::format(
        "{} was undone{}: {} it had moved aside {} put back, and {} it had written {} removed.",
        subject, outcome.IsClean() ? "" : " in part", Entries(outcome.MovedBack),
        WasOrWere(outcome.MovedBack), Entries(outcome.Removed), WasOrWere(outcome.Removed));
    if (outcome.Kept > 0) {
      text += fmt::format(" {} it had written changed since and {} kept as {} now.",
                          Entries(outcome.Kept), WasOrWere(outcome.Kept),
                          outcome.Kept == 1 ? "it is" : "they are");
    }
  }
  if (outcome.SetAsideCount > 0) {
    text += fmt::format(" {} of its stash {}{} kept in {}/: {}.", Entries(outcome.SetAsideCount),
                        outcome.Distrust ? "" : "could not go back and ",
                        outcome.SetAsideCount == 1 ? "is" : "are", outcome.RecoveryFolder,
                        Listed(outcome.SetAside, outcome.SetAsideCount, false, " "));
  }
  if (outcome.JournalSetAside) {
    text += fmt::format(" The journal is kept in {}.journal.", outcome.RecoveryFolder);
  }
  if (outcome.FailureCount > 0) {
    text += fmt::format(
        " {} could not be handled: {}. They stay, with the journal and what is left in '{}'; the "
        "next command tries again, and saving refuses until then.",
        Entries(outcome.FailureCount), Listed(outcome.Failures, outcome.FailureCount, true, " "),
        workspace.FullPath(stashFolder));
  }
  return text;
}

}  // namespace kovra
