#include "cli/commands/DeleteCommand.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "cli/host/CliErrorText.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliTimeText.h"
#include "cli/host/CliWorkspace.h"
#include "cli/progress/DeleteProgressReporter.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/UtcTicks.h"
#include "core/delete/SnapshotDeleteService.h"
#include "core/history/HistoryService.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

constexpr std::size_t kListedTargets = 50;

void ErrLine(std::string_view text) { CliFailureReport::Write(std::string(text) + "\n"); }

void OutLine(std::string_view text) { fmt::print(stdout, "{}\n", text); }

std::string FormatKeepPolicy(const DeleteCommand::KeepPolicy& policy) {
  return policy.Days ? fmt::format("{}d", policy.Value)
                     : fmt::format("latest {} snapshot(s)", policy.Value);
}

// A space a user gave (or the pointer holds) must pass the name rule before it names a folder.
bool CheckSpaceName(const std::string& space) {
  if (KovraSpaceNameRules::IsValid(space)) return true;
  ErrLine(fmt::format("Error: Invalid space name '{}'. Expected: [a-z][a-z0-9_-]{{0,63}}", space));
  return false;
}

int RunSingle(const std::optional<std::string>& givenSpace, const std::string& selector,
              std::stop_token stop) {
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const std::string space = KovraPaths::ResolveSpaceName(*workspace, givenSpace.value_or(""));
  if (!CheckSpaceName(space)) return CliExitCodeClassifier::kFailure;

  std::string id;
  try {
    id = SnapshotSelector::Parse(selector, SnapshotSelectorWording::Listing)
             .ResolveId(*workspace, space);
  } catch (const std::exception& e) {
    // An overlong selector is not echoed whole: its message already says what is wrong.
    const std::string shown = selector.size() > SnapshotSelector::kMaxLength
                                  ? selector.substr(0, 40) + "..."
                                  : selector;
    return CliFailureReport::Classified(
        fmt::format("Error: Failed to resolve snapshot selector '{}'.\n       {}\n", shown,
                    CliErrorText::UserMessage(e)),
        e);
  }
  const std::string snapshotPath = KovraPaths::GetSnapshotIdPath(*workspace, space, id);
  OutLine("Mode        : delete");
  OutLine("Space       : " + space);
  OutLine("Snapshot    : " + id);
  OutLine("SnapshotPath: " + snapshotPath);
  OutLine("ManifestDB  : " + KovraPaths::GetManifestDbPath(*workspace));
  OutLine("CAS         : untouched");
  std::fflush(stdout);

  DeleteProgressReporter reporter;
  try {
    SnapshotDeleteService::Delete(
        snapshotPath, &reporter, stop);
  } catch (const OperationCanceledError&) {
    reporter.FinishLine(true);
    ErrLine("Canceled.");
    return CliExitCodeClassifier::kCanceled;
  } catch (const std::exception&) {
    reporter.FinishLine(true);
    ErrLine(CliErrorText::FailedBecause("Delete failed.", std::current_exception()));
    return CliExitCodeClassifier::kFailure;
  }
  reporter.FinishLine(true);
  OutLine("DeleteMode  : fast-stage");
  OutLine("Deleted     : staged to .kovra/tmp/trash (cleanup is handled by gc)");
  return CliExitCodeClassifier::kSuccess;
}

void WriteKeepTargets(const std::vector<HistoryItem>& items) {
  OutLine("Targets     :");
  for (std::size_t i = 0; i < items.size() && i < kListedTargets; ++i) {
    const HistoryItem& item = items[i];
    OutLine(fmt::format("  @{}  {}  {}", item.Index, item.SnapshotId,
                    item.CreatedUtcTicks ? CliTimeText::FormatUtcSeconds(*item.CreatedUtcTicks)
                                         : "unknown"));
  }
  if (items.size() > kListedTargets) {
    OutLine(fmt::format("  ... {} more snapshot(s)", items.size() - kListedTargets));
  }
}

int RunKeep(const std::optional<std::string>& givenSpace, const DeleteCommand::KeepPolicy& policy,
            bool dryRun, std::stop_token stop) {
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  if (!CheckSpaceName(KovraPaths::ResolveSpaceName(*workspace, givenSpace.value_or("")))) {
    return CliExitCodeClassifier::kFailure;
  }
  HistoryListResult list;
  try {
    list = HistoryService(*workspace).List(givenSpace, false, std::nullopt);
  } catch (const std::exception& e) {
    return CliFailureReport::Classified(
        "Error: Failed to list snapshots for delete keep policy.\n       " +
            CliErrorText::UserMessage(e) + "\n",
        e);
  }
  std::optional<std::int64_t> cutoff;
  int unknownTime = 0;
  const std::vector<HistoryItem> targets =
      DeleteCommand::ResolveKeepTargets(list.Items, policy, UtcTicks::Now(), cutoff, unknownTime);

  OutLine("Mode        : delete-keep");
  OutLine("Space       : " + list.Space);
  OutLine("Keep        : " + FormatKeepPolicy(policy));
  if (policy.Days) {
    OutLine(fmt::format("Meaning     : keep snapshots from the last {} * 24 hours", policy.Value));
    OutLine("CutoffUtc   : " + CliTimeText::FormatIsoWithOffset(*cutoff));
    if (unknownTime > 0) {
      OutLine(fmt::format("UnknownTime : {} snapshot(s) kept because CreatedUtc is unknown",
                      unknownTime));
    }
  }
  OutLine(std::string("DryRun      : ") + (dryRun ? "true" : "false"));
  OutLine(fmt::format("Candidates  : {}", list.Items.size()));
  OutLine(fmt::format("Delete      : {}", targets.size()));
  OutLine("ManifestDB  : " + KovraPaths::GetManifestDbPath(*workspace));
  OutLine("CAS         : untouched");
  if (targets.empty()) {
    OutLine(dryRun ? "No changes would be made." : "No snapshots matched the keep policy.");
    return CliExitCodeClassifier::kSuccess;
  }
  WriteKeepTargets(targets);
  if (dryRun) {
    OutLine("No changes were made.");
    return CliExitCodeClassifier::kSuccess;
  }

  DeleteProgressReporter reporter;
  try {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      ThrowIfCancellationRequested(stop);
      OutLine(fmt::format("Deleting {}/{}: {}", i + 1, targets.size(), targets[i].SnapshotId));
      std::fflush(stdout);
      SnapshotDeleteService::Delete(
          KovraPaths::GetSnapshotIdPath(*workspace, targets[i].Space, targets[i].SnapshotId),
          &reporter, stop);
      reporter.FinishLine(true);
    }
  } catch (const OperationCanceledError&) {
    reporter.FinishLine(true);
    ErrLine("Canceled.");
    return CliExitCodeClassifier::kCanceled;
  } catch (const std::exception&) {
    reporter.FinishLine(true);
    ErrLine(CliErrorText::FailedBecause("Delete keep failed.", std::current_exception()));
    return CliExitCodeClassifier::kFailure;
  }
  OutLine("DeleteMode  : fast-stage");
  OutLine(fmt::format("Deleted     : {} snapshot(s) staged to .kovra/tmp/trash (cleanup is handled by "
                  "gc)",
                  targets.size()));
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace

std::string_view DeleteCommand::Summary() const {
  return "Delete a snapshot and its manifest-db entry. This command does not delete CAS chunk "
         "files.";
}

std::string_view DeleteCommand::Usage() const {
  return "Usage:\r\n"
         "  kovra delete <selector> [--space <space>]\r\n"
         "  kovra delete --keep <count|days> [--space <space>] [--dry-run]\r\n"
         "\r\n"
         "Snapshot selector:\r\n"
         "  <selector> can be:\r\n"
         "    - full id\r\n"
         "    - id prefix (unique)\r\n"
         "    - @N (N-th from newest; @0 is latest)\r\n"
         "\r\n"
         "Keep policy:\r\n"
         "  --keep <count|days>\r\n"
         "      Keep snapshots and delete the rest.\r\n"
         "      A plain positive integer means latest snapshot count.\r\n"
         "      A value ending with 'd' means elapsed days from now.\r\n"
         "      30d means exactly 30 * 24 hours, not calendar days.\r\n"
         "      Day-based comparison uses snapshot CreatedUtc in UTC.\r\n"
         "\r\n"
         "Options:\r\n"
         "  --space <space>  Use the specified space instead of the current space.\r\n"
         "  --dry-run        Show delete targets without deleting. Only valid with --keep.\r\n"
         "\r\n"
         "Notes:\r\n"
         "  - This command deletes:\r\n"
         "      - snapshots/<space>/<id>/... (entire snapshot directory)\r\n"
         "      - manifest.db entry for (space, id) under:\r\n"
         "            .kovra/store/manifests/manifest.db\r\n"
         "  - This command NEVER deletes CAS chunk files (.zst).\r\n"
         "  - Snapshot directory cleanup is staged to .kovra/tmp/trash.\r\n"
         "    Temporary trash cleanup is handled by 'kovra gc'.";
}

int DeleteCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto usageError = [this](std::string_view message) {
    ErrLine(message);
    ErrLine(Usage());
    return CliExitCodeClassifier::kUsage;
  };
  std::optional<std::string> space;
  std::optional<std::string> keepText;
  std::vector<std::string> selectors;
  bool dryRun = false;
  const auto refusal =
      CliOptionTable()
          .Single({"--space"}, "--space", space)
          .Once({"--keep"}, "--keep", keepText)
          .Flag({"--dry-run"}, dryRun)
          .Positionals(selectors, 1, "Too many arguments. Expected only <selector>.")
          .Parse(args);
  if (refusal) return usageError("Error: " + refusal->Message);
  const std::optional<std::string> selector =
      selectors.empty() ? std::nullopt : std::optional(selectors.front());
  if (keepText) {
    if (selector && !SnapshotSelector::IsBlank(*selector)) {
      return usageError("Error: <selector> and --keep cannot be used together.");
    }
    KeepPolicy policy;
    std::string error;
    if (!TryParseKeepPolicy(*keepText, policy, error)) return usageError("Error: " + error);
    return RunKeep(space, policy, dryRun, stop);
  }
  if (dryRun) return usageError("Error: --dry-run is only valid with --keep.");
  if (!selector || SnapshotSelector::IsBlank(*selector)) {
    return usageError("Error: Missing <selector>.");
  }
  return RunSingle(space, *selector, stop);
}

bool DeleteCommand::TryParseKeepPolicy(std::string_view text, KeepPolicy& policy,
                                       std::string& error) {
  if (AsciiText::IsBlank(text)) {
    error = "--keep requires a positive count or days value such as 50 or 30d.";
    return false;
  }
  text = AsciiText::Trim(text);
  const bool days = text.back() == 'd' || text.back() == 'D';
  if (days) text.remove_suffix(1);
  std::int32_t value = 0;
  if (!TryParsePositiveInt(text, value)) {
    error = "--keep supports positive count or days only. Examples: 50, 30d.";
    return false;
  }
  policy = KeepPolicy{days, value};
  return true;
}

bool DeleteCommand::TryParsePositiveInt(std::string_view text, std::int32_t& value) {
  if (AsciiText::IsBlank(text)) return false;
  std::int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
    if (parsed > INT32_MAX) return false;
  }
  if (parsed <= 0) return false;
  value = static_cast<std::int32_t>(parsed);
  return true;
}

std::vector<HistoryItem> DeleteCommand::ResolveKeepTargets(const std::vector<HistoryItem>& items,
                                                           const KeepPolicy& policy,
                                                           std::int64_t nowTicks,
                                                           std::optional<std::int64_t>& cutoffTicks,
                                                           int& unknownTime) {
  std::vector<HistoryItem> targets;
  cutoffTicks.reset();
  unknownTime = 0;
  if (policy.Days) {
    const std::int64_t cutoff =
        nowTicks - static_cast<std::int64_t>(policy.Value) * 24 * 3600 * UtcTicks::kTicksPerSecond;
    cutoffTicks = cutoff;
    for (const HistoryItem& item : items) {
      if (!item.CreatedUtcTicks) {
        ++unknownTime;
      } else if (*item.CreatedUtcTicks < cutoff) {
        targets.push_back(item);
      }
    }
    return targets;
  }
  if (items.size() > static_cast<std::size_t>(policy.Value)) {
    targets.assign(items.begin() + policy.Value, items.end());
  }
  return targets;
}

}  // namespace kovra
