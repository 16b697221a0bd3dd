/*
 * Lists snapshots, shows one in detail or resolves a selector to a full id, as text or as compact
 * JSON. Run finds the workspace, picks the subcommand and turns exceptions into messages and exit
 * codes, so the helpers report most errors by throwing. Show and resolve first match the selector
 * against the ordered ids of a space and then ask the history service about the id found. Listings
 * that span spaces go through BuildGrouped, which sorts, limits and numbers the rows of each space
 * on its own.
 */
#include "cli/HistoryCommand.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/CliErrorText.h"
#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliNumberText.h"
#include "cli/CliOptionTable.h"
#include "cli/CliTimeText.h"
#include "cli/CliWorkspace.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/SizeFormatter.h"
#include "core/history/HistoryService.h"
#include "core/cas/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

// An option given twice or with a blank value: a usage error (2), unlike the other option errors.
class OptionUsageError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

using Json = nlohmann::ordered_json;

// An unset space or limit is passed on as nullopt, so that "not given" stays distinct from a
// value. For show and resolve, allSpaces and limit keep their defaults because those options are
// not registered there.
struct Options {
  std::optional<std::string> space;
  bool allSpaces = false;
  bool json = false;
  std::optional<std::int32_t> limit;
};

void PrintError(std::string_view line) { CliFailureReport::Write(std::string(line) + "\n"); }

// Option errors are argument errors without a parameter name: the message is printed alone.
Options ParseOptions(const std::vector<std::string>& args, std::size_t first, bool listOptions) {
  Options options;
  std::vector<std::string> extra;
  CliOptionTable table(CliOptionTable::Spelling::Exact);
  // Handlers in this command throw instead of returning a refusal text, because the exception type
  // decides the exit code. The empty optional they return means that the value was accepted.
  table.Once({"--space", "-s"}, "--space", [&options](const std::string& value) {
    if (AsciiText::IsBlank(value)) throw OptionUsageError("--space requires a non-blank value.");
    // Reading value[0] relies on the blank check above having refused an empty string. Two lines
    // result from this case: the one printed here and the thrown message printed by Run.
    if (value[0] == '-') {
      PrintError("unknown option: " + value);
      throw ArgumentError("Invalid --space value.");
    }
    if (!KovraSpaceNameRules::IsValid(value)) {
      // The doubled braces are fmt escapes; the user sees {0,63}.
      throw ArgumentError(
          fmt::format("Invalid space name '{}'. Expected: [a-z][a-z0-9_-]{{0,63}}", value));
    }
    options.space = value;
    return std::optional<std::string>();
  });
  table.Flag({"--json"}, options.json);
  // Registered for list only, so show and resolve refuse --all-spaces and --limit as unknown
  // options.
  if (listOptions) {
    table.Flag({"--all-spaces"}, options.allSpaces)
        .Once({"--limit"}, "--limit", [&options](const std::string& value) {
          const auto limit = IntegerText::TryParseInt32(value);
          // Zero is refused along with negative numbers; leaving the option out is the way to ask
          // for no limit.
          if (!limit || *limit <= 0) throw ArgumentError("--limit must be a positive integer.");
          options.limit = limit;
          return std::optional<std::string>();
        });
  }
  // No positional arguments are allowed after the index first, so a stray word is refused with the
  // "too many arguments" text.
  const auto refusal = table.Positionals(extra, 0, "too many arguments: {}").Parse(args, first);
  if (!refusal) return options;
  // Translates the table's refusal kinds into exceptions. Only a repeated option becomes an
  // OptionUsageError; the rest are plain argument errors, which Run classifies separately.
  switch (refusal->What) {
    case CliOptionRefusal::Kind::MissingValue:
      throw ArgumentError("Missing value for " + refusal->Word + ".");
    case CliOptionRefusal::Kind::Repeated:
      throw OptionUsageError(refusal->Message);
    case CliOptionRefusal::Kind::Unknown:
      PrintError("unknown option: " + refusal->Word);
      throw ArgumentError("Unknown option.");
    default:
      throw ArgumentError(refusal->Message);
  }
}

// An absent value becomes null instead of dropping the key, so a reader of the JSON finds the same
// keys on every item. The number and time helpers below follow the same rule.
Json OptionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json OptionalNumber(const std::optional<std::int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json OptionalTime(const std::optional<std::int64_t>& ticks) {
  return ticks ? Json(CliTimeText::FormatIsoWithOffset(*ticks)) : Json(nullptr);
}

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the output. The index is a parameter because grouped listings number rows per space and do not
// use item.Index.
Json ItemJson(const HistoryItem& item, std::int32_t index) {
  Json json;
  json["index"] = index;
  json["snapshotId"] = item.SnapshotId;
  json["createdUtc"] = OptionalTime(item.CreatedUtcTicks);
  json["mode"] = OptionalText(item.Mode);
  json["version"] = OptionalText(item.Version);
  json["rootPath"] = item.RootPath;
  json["manifestPath"] = OptionalText(item.ManifestPath);
  json["files"] = OptionalNumber(item.Files);
  json["bytes"] = OptionalNumber(item.Bytes);
  return json;
}

// Compact, no line break after it; bytes that are not UTF-8 become U+FFFD instead of failing.
void WriteJson(const Json& json) {
  fmt::print(stdout, "{}", json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string ItemLine(const HistoryItem& item, std::int32_t index) {
  // The widths are minimums: "@0" is padded to four characters, while a longer value is printed
  // whole and pushes the following columns to the right.
  return fmt::format(
      "{:<4} {}  {:<8}  {:>10} files  {:>10}  {}", "@" + std::to_string(index), item.SnapshotId,
      item.Mode.value_or("unknown"),
      item.Files ? CliNumberText::FormatGrouped(*item.Files) : "?",
      item.Bytes ? SizeFormatter::FormatBytes(*item.Bytes) : "?",
      item.CreatedUtcTicks ? CliTimeText::FormatUtcSeconds(*item.CreatedUtcTicks) : "unknown");
}

int RunList(const std::string& workspace, const std::vector<std::string>& args) {
  // Skips the word "list" when it was typed. Run also chooses list when there are no arguments or
  // the first one is an option, as in "history --json", and then parsing has to start at 0.
  const std::size_t first = !args.empty() && AsciiText::EqualsIgnoreCase(args[0], "list") ? 1 : 0;
  const Options options = ParseOptions(args, first, true);
  const HistoryService service(workspace);
  const HistoryListResult result = service.List(options.space, options.allSpaces, options.limit);
  // The service can also answer with the space "*", which is treated like --all-spaces even when
  // that option was not given.
  const bool grouped = options.allSpaces || result.Space == "*";
  if (options.json) {
    Json json;
    if (grouped) {
      json["mode"] = "grouped-by-space";
      json["perSpaceLimit"] = options.limit ? Json(*options.limit) : Json(nullptr);
      // Creating the array before the loop makes an empty result appear as [] and not as null.
      json["spaces"] = Json::array();
      for (const auto& group : HistoryCommand::BuildGrouped(result.Items, options.limit)) {
        Json items = Json::array();
        for (const auto& row : group.Rows) items.push_back(ItemJson(row.Item, row.Index));
        json["spaces"].push_back(Json{{"space", group.Space}, {"items", items}});
      }
    } else {
      json["space"] = result.Space;
      json["items"] = Json::array();
      // Ungrouped rows keep the index supplied by the service, unlike the grouped branch, which
      // uses the numbers assigned by BuildGrouped.
      for (const auto& item : result.Items) json["items"].push_back(ItemJson(item, item.Index));
    }
    WriteJson(json);
    return CliExitCodeClassifier::kSuccess;
  }
  // Tested after the JSON branch, so this sentence does not end up in output meant for a program.
  if (result.Items.empty()) {
    fmt::print(stdout, "(no snapshots)\n");
    return CliExitCodeClassifier::kSuccess;
  }
  if (!grouped) {
    for (const auto& item : result.Items) fmt::print(stdout, "{}\n", ItemLine(item, item.Index));
    return CliExitCodeClassifier::kSuccess;
  }
  // BuildGrouped gets the limit as well, so the cut applies to each space and not to the listing
  // as a whole.
  for (const auto& group : HistoryCommand::BuildGrouped(result.Items, options.limit)) {
    fmt::print(stdout, "[{}]\n", group.Space);
    for (const auto& row : group.Rows) fmt::print(stdout, "{}\n", ItemLine(row.Item, row.Index));
    fmt::print(stdout, "\n");
  }
  return CliExitCodeClassifier::kSuccess;
}

// Run passes only "show" or "resolve" here, so args[0] exists and anything other than show means
// resolve.
int RunShowOrResolve(const std::string& workspace, const std::vector<std::string>& args) {
  const bool show = args[0] == "show";
  // The size test has to come first, since the blank check reads args[1].
  if (args.size() < 2 || SnapshotSelector::IsBlank(args[1])) {
    PrintError("snapshot selector is required.");
    fmt::print(stdout, "Use:\nkovra history {} <'@n'|prefix|snapshotId> [--space <name>] [--json]\n",
               args[0]);
    return CliExitCodeClassifier::kUsage;
  }
  const std::string& selector = args[1];
  // Catches an option given in place of the selector, as in "history show --json", which would
  // otherwise be parsed as an id prefix.
  if (!selector.empty() && selector[0] == '-') {
    PrintError("unknown option: " + selector);
    return CliExitCodeClassifier::kUsage;
  }
  // Options start at index 2, after the subcommand and the selector.
  const Options options = ParseOptions(args, 2, false);
  const HistoryService service(workspace);
  const SnapshotSelector parsed = SnapshotSelector::Parse(selector, SnapshotSelectorWording::History);
  // The id is resolved among the snapshots of the chosen space, and the same options.space goes to
  // the lookups below, so both steps search the same place.
  const std::string id =
      parsed.ResolveAmong(service.ListOrderedSnapshotIds(options.space), options.space.value_or(""));

  // Resolve stops at the id; only show goes on to fetch the details.
  if (!show) {
    const HistoryResolveResult result = service.ResolveById(id, options.space);
    if (options.json) {
      WriteJson(Json{{"snapshotId", result.SnapshotId}});
    } else {
      fmt::print(stdout, "{}\n", result.SnapshotId);
    }
    return CliExitCodeClassifier::kSuccess;
  }
  const HistoryShowResult result = service.ShowById(id, options.space);
  if (options.json) {
    Json json;
    json["space"] = result.Space;
    json["snapshotId"] = result.SnapshotId;
    json["createdUtc"] = OptionalTime(result.CreatedUtcTicks);
    json["mode"] = OptionalText(result.Mode);
    json["version"] = OptionalText(result.Version);
    json["rootPath"] = result.RootPath;
    json["manifestPath"] = OptionalText(result.ManifestPath);
    json["files"] = OptionalNumber(result.Files);
    json["bytes"] = OptionalNumber(result.Bytes);
    WriteJson(json);
    return CliExitCodeClassifier::kSuccess;
  }
  fmt::print(stdout, "Space       : {}\n", result.Space);
  fmt::print(stdout, "Snapshot    : {}\n", result.SnapshotId);
  fmt::print(stdout, "CreatedUtc  : {}\n",
             result.CreatedUtcTicks ? CliTimeText::FormatUtcSeconds(*result.CreatedUtcTicks)
                                    : "unknown");
  fmt::print(stdout, "Mode        : {}\n", result.Mode.value_or("unknown"));
  fmt::print(stdout, "Version     : {}\n", result.Version.value_or("unknown"));
  fmt::print(stdout, "Root        : {}\n", result.RootPath);
  fmt::print(stdout, "Manifest    : {}\n", result.ManifestPath.value_or("missing"));
  fmt::print(stdout, "Files       : {}\n",
             result.Files ? CliNumberText::FormatGrouped(*result.Files) : "unknown");
  fmt::print(stdout, "Bytes       : {}\n",
             result.Bytes ? SizeFormatter::FormatBytes(*result.Bytes) : "unknown");
  return CliExitCodeClassifier::kSuccess;
}

// Orders present times before absent ones and larger ticks before smaller: (200, 100) is true,
// (none, 100) is false. Equal values and two absent ones give false both ways, as the standard
// sort algorithms require of a comparison.
bool NewerFirst(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  if (a.has_value() != b.has_value()) return a.has_value();
  // The line above has established that both are present or both absent, so testing a is enough
  // before reading b.
  return a && *a > *b;
}

}  // namespace

std::string_view HistoryCommand::Summary() const {
  return "List/Show/Resolve snapshot history under .kovra/snapshots/<space>/";
}

std::string_view HistoryCommand::Usage() const {
  return "Usage:\n"
         "    kovra history\n"
         "    kovra history list [--space <name>] [--limit <n>] [--all-spaces] [--json]\n"
         "    kovra history show <'@n'|prefix|snapshotId> [--space <name>] [--json]\n"
         "    kovra history resolve <'@n'|prefix|snapshotId> [--space <name>] [--json]\n"
         "\n"
         "Description:\n"
         "    Show snapshot history for the current Kovra workspace.\n"
         "\n"
         "    - '@0' means the latest snapshot in the target space.\n"
         "    - For 'prefix', the snapshot id is resolved by prefix match (case-insensitive).\n"
         "    - Selector resolution is CLI responsibility (Core receives snapshotId only).\n"
         "\n"
         "Options:\n"
         "    --space <name>\n"
         "        Override target space (otherwise uses current space, then 'main').\n"
         "\n"
         "    --all-spaces\n"
         "        List across all spaces (list only).\n"
         "        Output is grouped by space. '@N' is space-local in each group.\n"
         "\n"
         "    --limit <n>\n"
         "        Limit number of items (list only, n > 0).\n"
         "        With --all-spaces, limit is applied per-space (each space shows up to N "
         "items).\n"
         "\n"
         "    --json\n"
         "        Output machine-readable JSON to stdout.\n"
         "        Note: with --all-spaces, JSON schema is grouped-by-space.";
}

int HistoryCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // Without a workspace the command stops here and prints nothing itself, since the lookup has
  // already reported the problem.
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  // No arguments, or a leading option, means list. The emptiness test protects the access to the
  // first character; an empty first argument therefore falls through to the unknown subcommand
  // error.
  const std::string sub = args.empty() || (!args[0].empty() && args[0][0] == '-') ? "list" : args[0];
  if (sub != "list" && sub != "show" && sub != "resolve") {
    PrintError("unknown subcommand: " + sub);
    fmt::print(stdout, "Use:\n{}\n", Usage());
    return CliExitCodeClassifier::kUsage;
  }
  try {
    // Cancellation is checked once, before any history is read; the helpers do not receive the
    // stop token.
    ThrowIfCancellationRequested(stop);
    return sub == "list" ? RunList(*workspace, args) : RunShowOrResolve(*workspace, args);
  } catch (const OptionUsageError& e) {
    // This handler has to precede the one for std::exception, which would otherwise catch the
    // error first and classify it like any other argument error.
    PrintError(e.what());
    return CliExitCodeClassifier::kUsage;
  } catch (const std::exception& e) {
    return CliFailureReport::Classified(CliErrorText::UserMessage(e) + "\n", e);
  }
}

// Collects items by space, sorts each group newest first, applies the limit to each group, numbers
// what remains and finally orders the groups themselves. With a limit of 2 and ticks 10, 30 and 20
// in one space, the rows are 30 as index 0 and 20 as index 1, and 10 is dropped.
std::vector<HistoryCommand::GroupedSpace> HistoryCommand::BuildGrouped(
    const std::vector<HistoryItem>& items, std::optional<std::int32_t> limit) {
  std::vector<GroupedSpace> groups;
  for (const HistoryItem& item : items) {
    // Spaces are matched without regard to letter case, so "Main" and "main" share a group, which
    // keeps the spelling of the first item met.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupedSpace& g) {
      return AsciiText::EqualsIgnoreCase(g.Space, item.Space);
    });
    if (group == groups.end()) {
      groups.push_back({item.Space, {}, std::nullopt});
      // push_back may move the vector's storage and invalidate iterators, so the position is taken
      // anew.
      group = groups.end() - 1;
    }
    // The 0 is a placeholder; real indexes are assigned after sorting and cutting.
    group->Rows.push_back({item, 0});
  }
  for (GroupedSpace& group : groups) {
    std::stable_sort(group.Rows.begin(), group.Rows.end(), [](const GroupRow& a, const GroupRow& b) {
      if (a.Item.CreatedUtcTicks != b.Item.CreatedUtcTicks) {
        return NewerFirst(a.Item.CreatedUtcTicks, b.Item.CreatedUtcTicks);
      }
      // Equal or equally absent times fall back to the snapshot id in descending order, which
      // keeps the numbering independent of the input order as long as ids differ.
      return a.Item.SnapshotId > b.Item.SnapshotId;
    });
    // The cut must follow the sort, otherwise it could drop the newest rows. A limit that is
    // absent, zero or negative leaves the group whole.
    if (limit && *limit > 0 && group.Rows.size() > static_cast<std::size_t>(*limit)) {
      group.Rows.resize(static_cast<std::size_t>(*limit));
    }
    // Numbering comes last so that index 0 is the newest row of each space, matching the "@N"
    // notation of the usage text.
    for (std::size_t i = 0; i < group.Rows.size(); ++i) {
      group.Rows[i].Index = static_cast<std::int32_t>(i);
    }
    // After the sort the front row carries the newest time. If it has none, no row in the group
    // has one, because dated rows sort first.
    group.NewestCreatedUtcTicks =
        group.Rows.empty() ? std::nullopt : group.Rows.front().Item.CreatedUtcTicks;
  }
  // The space with the most recent snapshot comes first and spaces without any known time come
  // last. Ties are broken by name, ignoring letter case.
  std::stable_sort(groups.begin(), groups.end(), [](const GroupedSpace& a, const GroupedSpace& b) {
    if (a.NewestCreatedUtcTicks != b.NewestCreatedUtcTicks) {
      return NewerFirst(a.NewestCreatedUtcTicks, b.NewestCreatedUtcTicks);
    }
    return AsciiText::ToLower(a.Space) < AsciiText::ToLower(b.Space);
  });
  return groups;
}

}  // namespace kovra
