/*
 * Runs the activity subcommands of the command line: it finds the workspace, picks a handler by
 * the first word, and turns what ActivityService returns into text on stdout and an exit code.
 * Handlers check their arguments before they ask the service to do their work, so a refused
 * command line neither prunes nor clears anything. Times travel as UTC ticks; they become local or
 * UTC text when printed, and typed dates are turned into ticks before the service filters by them.
 * Exceptions thrown by a handler are caught in Run and mapped to exit codes there.
 */
#include "cli/ActivityCommand.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliOptionTable.h"
#include "cli/CliWorkspace.h"
#include "core/activity/ActivityService.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

// Writes by length, so the view needs no terminating zero and a percent sign in a command line or
// message is printed as it stands.
void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string_view YesNo(bool value) { return value ? "yes" : "no"; }

// The result may be a view of the argument, so a temporary string passed in must live until the
// text has been formatted.
std::string_view OrDash(std::string_view text) { return AsciiText::IsBlank(text) ? "-" : text; }

// The text cut to `width` characters and padded with blanks to it; characters are counted as the
// desktop program counts them (UTF-16 code units) and never split.
std::string FitColumn(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length of the UTF-8 sequence: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
    // 4. A byte that fits no pattern, such as a stray 0x80, counts as one so that the loop still
    // moves on.
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                          : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, which keeps the copy inside
    // the view.
    if (at + length > text.size()) length = 1;
    // Four-byte sequences lie outside the basic plane and need a surrogate pair in UTF-16, hence
    // two units.
    const std::size_t charUnits = length == 4 ? 2 : 1;
    // Stopping before the width is passed keeps units <= width, so the subtraction in the padding
    // below cannot wrap. With width 28 and 27 units used, a four-byte character is left out and
    // one blank fills the gap.
    if (units + charUnits > width) break;
    out.append(text.substr(at, length));
    units += charUnits;
    at += length;
  }
  out.append(width - units, ' ');
  return out;
}

// Reads a whole decimal int with an optional sign and surrounding blanks, or gives nothing.
// Trailing characters ("5x") and values beyond int ("3000000000") are both refused; the latter is
// not clamped.
std::optional<int> ParseInt32(std::string_view text) {
  text = AsciiText::Trim(text);
  const bool plus = !text.empty() && text.front() == '+';
  // std::from_chars accepts a minus but no plus, so the plus is taken off here. The check that
  // follows then has to refuse "+-5", which would otherwise be read as -5.
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads exactly `count` digits at `at`. Too short a text gives nothing instead of reading past its
// end, so TryParseDate may call this before it has checked the length. There is no overflow check:
// callers ask for two or four digits, and the count must stay small enough for an int.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Tests the shape only, not the digits: "abcd-ef-gh" passes. That is enough for choosing the
// wording of an error; TryParseDate checks the digits itself.
bool IsIsoDateOnly(std::string_view text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

// Uses the range check of UtcTicks::FromDateTime as the test and drops its result. It must come
// before LocalToUtcTicks, because mktime does not refuse fields out of range but carries them
// over, turning 30 February into a day in March.
bool IsValidCalendarTime(const UtcDateTime& fields) {
  try {
    UtcTicks::FromDateTime(fields);
    return true;
  } catch (const ArgumentOutOfRangeError&) {
    return false;
  }
}

// The UTC ticks of a wall-clock time in the local time zone.
std::optional<std::int64_t> LocalToUtcTicks(const UtcDateTime& local, int addDays) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  // The day may run past the end of the month, since mktime normalizes it: 30 June plus 1 is
  // passed as 31 June and becomes 1 July. Adding a calendar day instead of 24 hours also keeps the
  // result at local midnight when the clocks change that day.
  tm.tm_mday = local.day + addDays;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value lets mktime work out whether daylight saving time applies at that date.
  tm.tm_isdst = -1;
  // mktime returns -1 both on failure and for the valid second just before the Unix epoch.
  // Clearing errno first lets the test below tell the two apart.
  errno = 0;
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  // mktime works in whole seconds, so the fraction is added back after the result has been moved
  // from the Unix epoch to the tick epoch.
  return UtcTicks::kUnixEpochTicks + static_cast<std::int64_t>(seconds) * UtcTicks::kTicksPerSecond +
         local.fractionTicks;
}

constexpr std::string_view kUsage =
    "Usage:\n"
    "    kovra activity status\n"
    "    kovra activity list [--skip <n>] [--limit <n>] [--since <date>] [--until <date>]\n"
    "    kovra activity show <@n|shortId|fullId>\n"
    "    kovra activity prune\n"
    "    kovra activity settings\n"
    "    kovra activity verify\n"
    "    kovra activity clear --force\n"
    "\n"
    "Description:\n"
    "    Show and maintain the lightweight activity history stored under .kovra/activity/.\n"
    "\n"
    "    '@0' means the latest entry in the default activity order.\n"
    "    Short IDs are compact UUID prefixes without hyphens, for example 0197a2d91f32.\n"
    "    list uses --skip and --limit for paging. The default limit is read from settings.json.\n"
    "\n"
    "Options:\n"
    "    --skip <n>\n"
    "        Skip N newest entries before listing.\n"
    "\n"
    "    --limit <n>\n"
    "        Maximum entries to list. Clamped by maxListLimit in settings.json.\n"
    "\n"
    "    --since <date>\n"
    "        Include entries at or after the given local date/time.\n"
    "        Date-only values mean local 00:00:00.\n"
    "\n"
    "    --until <date>\n"
    "        Include entries before the given local date/time.\n"
    "        Date-only values mean the next local day, so --until 2026-06-29 includes "
    "2026-06-29.\n"
    "\n"
    "    --force\n"
    "        Required by clear.";

// An integer option of the list: at least `min`, larger values clamped to `max`.
CliOptionTable::ValueCheck ActivityIntOption(std::string_view name, int min, int max,
                                             int& value) {
  // The check writes its result through a reference, so the target must outlive the parse. Text
  // that is no int and numbers below `min` are refused, while larger ones are lowered without a
  // message: with a maximum of 500, "--limit 800" lists at most 500 entries.
  return [name, min, max, &value](const std::string& text) -> std::optional<std::string> {
    const auto parsed = ParseInt32(text);
    if (!parsed || *parsed < min) return fmt::format("{} must be an integer >= {}.", name, min);
    value = std::min(*parsed, max);
    return std::nullopt;
  };
}

// A local date or date/time option of the list.
CliOptionTable::ValueCheck ActivityDateOption(std::string_view name, bool isUntil,
                                              std::optional<std::int64_t>& value) {
  // The target is overwritten even when the date is refused, and is then empty; ParseListOptions
  // discards its options in that case. The message says "date" for text shaped like 2026-02-30 and
  // "date/time" for anything else.
  return [name, isUntil, &value](const std::string& raw) -> std::optional<std::string> {
    const std::string_view text = AsciiText::Trim(raw);
    value = ActivityCommand::TryParseDate(text, isUntil);
    if (value) return std::nullopt;
    return fmt::format("invalid {} for {}: {}", IsIsoDateOnly(text) ? "date" : "date/time", name,
                       text);
  };
}

// A range needs both ends: if either is zero or negative, one dash stands for the whole range.
std::string FormatVerifyRange(std::int64_t from, std::int64_t until) {
  if (from <= 0 || until <= 0) return "-";
  return ActivityCommand::FormatUtcTicks(from) + " .. " + ActivityCommand::FormatUtcTicks(until);
}

}  // namespace

std::string_view ActivityCommand::Summary() const {
  return "Show and maintain the local operation activity history.";
}

std::string_view ActivityCommand::Usage() const { return kUsage; }

// Dispatches on the first argument, trimmed and in lower case, so "LIST" works like "list". A new
// subcommand needs a branch here and its lines in kUsage.
int ActivityCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const std::string& root = *workspace;

  // With no arguments, or with an option in first place, the command is "status" and every
  // argument is passed on. "activity --skip 3" therefore ends in RunStatus, which reports --skip
  // as an unknown option.
  const bool hasWord = !args.empty() && !AsciiText::StartsWith(args[0], "-");
  const std::string word = hasWord ? AsciiText::ToLower(AsciiText::Trim(args[0])) : "status";
  const std::vector<std::string> rest =
      hasWord ? std::vector<std::string>(args.begin() + 1, args.end()) : args;
  try {
    if (word == "status") return RunStatus(root, rest, stop);
    if (word == "list") return RunList(root, rest, stop);
    if (word == "show") return RunShow(root, rest, stop);
    if (word == "prune") return RunPrune(root, rest, stop);
    if (word == "settings") return RunSettings(root, rest, stop);
    if (word == "verify") return RunVerify(root, rest, stop);
    if (word == "clear") return RunClear(root, rest, stop);
    return UnknownSubcommand(word);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("Activity command was canceled.\n");
  } catch (const ArgumentError& e) {
    return CliFailureReport::Usage(fmt::format("Error: {}\n", e.what()));
  } catch (const std::exception& e) {
    return CliFailureReport::Classified(fmt::format("Error: {}\n", e.what()), e);
  }
}

// The word has already been trimmed and lowered by Run, so the message may differ in case from
// what was typed. The message goes through CliFailureReport, the usage text to stdout.
int ActivityCommand::UnknownSubcommand(std::string_view word) const {
  CliFailureReport::Write(fmt::format("unknown subcommand: {}\n", word));
  Out(fmt::format("Use:\n{}\n", Usage()));
  return CliExitCodeClassifier::kUsage;
}

int ActivityCommand::UnknownOption(std::string_view word) const {
  CliFailureReport::Write(fmt::format("unknown option: {}\n", word));
  Out(fmt::format("Use:\n{}\n", Usage()));
  return CliExitCodeClassifier::kUsage;
}

// Takes no arguments; the first one given is reported as an unknown option, even if it is a plain
// word. Ids and hashes that are blank are shown as a dash, and so is a pruned-until time of zero
// or less.
int ActivityCommand::RunStatus(const std::string& root, const std::vector<std::string>& args,
                               std::stop_token stop) {
  if (!args.empty()) return UnknownOption(args[0]);
  const ActivityStatus s = ActivityService::GetStatus(root, stop);
  Out(fmt::format(
      "Activity status\n"
      "  enabled                  : {}\n"
      "  path                     : {}\n"
      "  settings                 : {}\n"
      "  entries                  : {}\n"
      "  database bytes           : {}\n"
      "  head id                  : {}\n"
      "  head hash                : {}\n"
      "  pruned prefix            : {}\n"
      "  retained from id         : {}\n"
      "  retained from prev hash  : {}\n"
      "  pruned until             : {}\n"
      "  retention days           : {}\n"
      "  max entries              : {}\n"
      "  max database bytes       : {}\n",
      YesNo(s.Enabled), s.DatabasePath, s.SettingsPath, s.Entries, s.DatabaseBytes,
      OrDash(s.HeadId), OrDash(s.HeadHash), YesNo(s.HasPrunedPrefix()), OrDash(s.RetainedFromId),
      OrDash(s.RetainedFromPrevHash), FormatUtcTicks(s.PrunedUntilUtcTicks),
      s.Settings->RetentionDays, s.Settings->MaxEntries, s.Settings->MaxDatabaseBytes));
  return CliExitCodeClassifier::kSuccess;
}

// Starts from the defaults and lets each option check write straight into `options`. A failure is
// signalled by ExitCode being set, which RunList must test before it uses the other fields.
ActivityCommand::ParsedListOptions ActivityCommand::ParseListOptions(
    const std::vector<std::string>& args, const ActivitySettings& settings) {
  ParsedListOptions options;
  options.Limit = settings.DefaultListLimit;
  // Builds a fresh object, so values stored by options that were accepted before the refused one
  // do not leak out.
  const auto failed = [] {
    ParsedListOptions failure;
    failure.ExitCode = CliExitCodeClassifier::kUsage;
    return failure;
  };
  // Each option may be given again; the last value counts.
  std::vector<std::string> given;
  const auto refusal =
      CliOptionTable(CliOptionTable::Spelling::Exact)
          .Many({"--skip"}, "--skip", given, false,
                ActivityIntOption("--skip", 0, std::numeric_limits<int>::max(), options.Skip))
          .Many({"--limit"}, "--limit", given, false,
                ActivityIntOption("--limit", 1, settings.MaxListLimit, options.Limit))
          .Many({"--since"}, "--since", given, false,
                ActivityDateOption("--since", false, options.SinceUtcTicks))
          .Many({"--until"}, "--until", given, false,
                ActivityDateOption("--until", true, options.UntilUtcTicksExclusive))
          .UnknownWording("unknown option: {}")
          .Parse(args);
  if (refusal) {
    // Date options get their own wording when the value is missing. Unknown options are reported
    // without the "Error: " prefix, and other refusals carry it.
    const bool date = refusal->Word == "--since" || refusal->Word == "--until";
    if (refusal->What == CliOptionRefusal::Kind::MissingValue && date) {
      CliFailureReport::Write(fmt::format("Error: {} requires a date value.\n", refusal->Word));
    } else if (refusal->What == CliOptionRefusal::Kind::Unknown) {
      CliFailureReport::Write(refusal->Message + "\n");
    } else {
      CliFailureReport::Write("Error: " + refusal->Message + "\n");
    }
    return failed();
  }
  return options;
}

int ActivityCommand::RunList(const std::string& root, const std::vector<std::string>& args,
                             std::stop_token stop) {
  const ActivitySettings settings = ActivitySettings::LoadOrDefault(root);
  const ParsedListOptions options = ParseListOptions(args, settings);
  if (options.ExitCode) return *options.ExitCode;
  // The lower time bound is inclusive and the upper one exclusive, as the usage text promises.
  // That is why a date-only --until is moved to the start of the next local day before it arrives
  // here.
  const auto entries = ActivityService::ListEntries(
      root, options.Skip, options.Limit, options.SinceUtcTicks, options.UntilUtcTicksExclusive,
      stop);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ActivityEntry& e = entries[i];
    // The command line is fitted to exactly 28 columns so that the short ids after it line up.
    Out(fmt::format("@{:<4} {}  {:<8} exit={:<3} {} {}\n", i,
                    FormatLocalTimestamp(e.StartedUtcTicks), e.Result, e.ExitCode,
                    FitColumn(e.CommandLine, 28), e.ShortId(settings.ShortIdChars)));
  }
  return CliExitCodeClassifier::kSuccess;
}

// Resolves one selector in two steps: first as "@n", then as an id or a prefix of one. An index
// past the end or an id without a match gives kNotFound; a malformed or ambiguous selector gives
// kUsage.
int ActivityCommand::RunShow(const std::string& root, const std::vector<std::string>& args,
                             std::stop_token stop) {
  if (args.size() != 1) {
    CliFailureReport::Write(
        fmt::format("Error: activity show requires exactly one selector.\nUse:\n{}\n", Usage()));
    return CliExitCodeClassifier::kUsage;
  }
  const std::string selector(AsciiText::Trim(args[0]));
  const int n = ActivityService::LoadSettingsOrDefault(root).ShortIdChars;
  // A selector such as "@x", or "@99999999999", which does not fit an int, yields no index here.
  // It then fails the UUID test because of its "@" and is reported as invalid, not as out of
  // range.
  if (const auto index = TryParseAtIndex(selector)) {
    const auto entry = ActivityService::GetEntryByIndex(root, *index, stop);
    if (!entry) {
      CliFailureReport::Write(
          fmt::format("Error: activity selector out of range: {}\n", selector));
      return CliExitCodeClassifier::kNotFound;
    }
    PrintEntry(*entry, n);
    return CliExitCodeClassifier::kSuccess;
  }
  if (!LooksLikeUuidSelector(selector)) {
    CliFailureReport::Write(fmt::format("Error: invalid activity selector: {}\n", selector));
    return CliExitCodeClassifier::kUsage;
  }
  const auto matches = ActivityService::FindEntriesByIdOrPrefix(root, selector, stop);
  if (matches.empty()) {
    CliFailureReport::Write(fmt::format("Error: no activity entry matches: {}\n", selector));
    return CliExitCodeClassifier::kNotFound;
  }
  // A prefix may fit several entries. None is chosen; they are listed with short and full ids so
  // that the user can give a longer selector.
  if (matches.size() > 1) {
    std::string text = fmt::format("Error: activity selector is ambiguous: {}\n", selector);
    for (const ActivityEntry& match : matches) {
      text += fmt::format("  {}  {}\n", match.ShortId(n), match.Id);
    }
    CliFailureReport::Write(text);
    return CliExitCodeClassifier::kUsage;
  }
  PrintEntry(matches.front(), n);
  return CliExitCodeClassifier::kSuccess;
}

void ActivityCommand::PrintEntry(const ActivityEntry& e, int shortIdChars) {
  // The string made by value_or is a temporary that OrDash may return a view of. It lives until
  // the end of this whole statement, so the formatting must stay in the same expression.
  Out(fmt::format(
      "Activity entry\n"
      "  selector       : {}\n"
      "  id             : {}\n"
      "  started local  : {}\n"
      "  started utc    : {}\n"
      "  ended utc      : {}\n"
      "  duration ms    : {}\n"
      "  result         : {}\n"
      "  exit code      : {}\n"
      "  command line   : {}\n"
      "  error message  : {}\n"
      "  prev hash      : {}\n"
      "  entry hash     : {}\n",
      e.ShortId(shortIdChars), e.Id, FormatLocalTimestamp(e.StartedUtcTicks),
      FormatUtcTicks(e.StartedUtcTicks), FormatUtcTicks(e.EndedUtcTicks), e.DurationMs, e.Result,
      e.ExitCode, e.CommandLine, OrDash(e.ErrorMessage.value_or("")), e.PrevHash, e.EntryHash));
}

int ActivityCommand::RunPrune(const std::string& root, const std::vector<std::string>& args,
                              std::stop_token stop) {
  // Pruning deletes entries, so a stray argument is refused before the service is called.
  if (!args.empty()) return UnknownOption(args[0]);
  const ActivityPruneResult r = ActivityService::Prune(root, stop);
  Out(fmt::format(
      "Activity prune complete.\n"
      "Deleted entries       : {}\n"
      "Entries remaining     : {}\n"
      "Database bytes before : {}\n"
      "Database bytes after  : {}\n"
      "Pruned prefix         : {}\n"
      "Retained from id      : {}\n"
      "Retained prev hash    : {}\n"
      "Pruned until          : {}\n",
      r.DeletedEntries, r.EntriesRemaining, r.DatabaseBytesBefore, r.DatabaseBytesAfter,
      YesNo(r.PrunedPrefix), OrDash(r.RetainedFromId), OrDash(r.RetainedFromPrevHash),
      FormatUtcTicks(r.PrunedUntilUtcTicks)));
  return CliExitCodeClassifier::kSuccess;
}

int ActivityCommand::RunSettings(const std::string& root, const std::vector<std::string>& args,
                                 std::stop_token stop) {
  if (!args.empty()) return UnknownOption(args[0]);
  // Initialization comes before the load, so the values printed are those in force after it.
  ActivityService::EnsureInitialized(root, stop);
  const ActivitySettings s = ActivitySettings::LoadOrDefault(root);
  Out(fmt::format(
      "Activity settings\n"
      "  path                 : {}\n"
      "  enabled              : {}\n"
      "  maxCommandLineChars  : {}\n"
      "  maxErrorMessageChars : {}\n"
      "  retentionDays        : {}\n"
      "  maxEntries           : {}\n"
      "  maxDatabaseBytes     : {}\n"
      "  defaultListLimit     : {}\n"
      "  maxListLimit         : {}\n"
      "  shortIdChars         : {}\n"
      "  pruneOnAppend        : {}\n"
      "  failureMode          : {}\n",
      KovraPaths::GetActivitySettingsPath(root), YesNo(s.Enabled), s.MaxCommandLineChars,
      s.MaxErrorMessageChars, s.RetentionDays, s.MaxEntries, s.MaxDatabaseBytes,
      s.DefaultListLimit, s.MaxListLimit, s.ShortIdChars, YesNo(s.PruneOnAppend),
      s.FailureMode));
  return CliExitCodeClassifier::kSuccess;
}

// A broken chain is a result, not an exception: the report still goes to stdout, followed by the
// number of issues and one line for each. Scripts can tell it from success by the exit code
// kDamage.
int ActivityCommand::RunVerify(const std::string& root, const std::vector<std::string>& args,
                               std::stop_token stop) {
  if (!args.empty()) return UnknownOption(args[0]);
  const ActivityVerifyResult r = ActivityService::Verify(root, stop);
  std::string text = fmt::format(
      "{}\n"
      "Verified range : {}\n"
      "Verified entries: {}\n"
      "Pruned prefix  : {}\n",
      r.IsOk ? "Activity chain OK." : "Activity chain FAILED.",
      FormatVerifyRange(r.VerifiedFromUtcTicks, r.VerifiedUntilUtcTicks), r.VerifiedEntries,
      YesNo(r.PrunedPrefix));
  if (!r.IsOk) {
    text += fmt::format("Issue count    : {}\n", r.Issues.size());
    for (const std::string& issue : r.Issues) text += fmt::format("- {}\n", issue);
  }
  Out(text);
  return r.IsOk ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

int ActivityCommand::RunClear(const std::string& root, const std::vector<std::string>& args,
                              std::stop_token stop) {
  // Exactly one argument is accepted, and it is compared as typed: "--FORCE", or "--force" with
  // anything after it, deletes nothing.
  if (args.size() != 1 || args[0] != "--force") {
    CliFailureReport::Write(
        fmt::format("Error: activity clear requires --force.\nUse:\n{}\n", Usage()));
    return CliExitCodeClassifier::kUsage;
  }
  const ActivityClearResult r = ActivityService::Clear(root, stop);
  Out(fmt::format(
      "Activity clear complete.\n"
      "Deleted entries      : {}\n"
      "New activity epoch   : {}\n"
      "Database bytes after : {}\n"
      "Note: this clear command is recorded after command completion, so one new entry will "
      "remain.\n",
      r.DeletedEntries, r.ActivityEpoch, r.DatabaseBytesAfter));
  return CliExitCodeClassifier::kSuccess;
}

// Accepts "@" followed by decimal digits only, so "@0" gives 0 and "@007" gives 7. The digit loop
// is needed because from_chars alone would accept "@-1" and return a negative index.
std::optional<int> ActivityCommand::TryParseAtIndex(std::string_view selector) {
  if (selector.size() < 2 || selector[0] != '@') return std::nullopt;
  const std::string_view digits = selector.substr(1);
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A test of shape before the lookup: 4 to 36 characters, the upper bound being the length of a
// UUID with hyphens. Hyphens may stand anywhere, so passing does not mean that the id exists or is
// well formed.
bool ActivityCommand::LooksLikeUuidSelector(std::string_view selector) {
  if (selector.size() < 4 || selector.size() > 36) return false;
  for (const char c : selector) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

std::string ActivityCommand::FormatLocalTimestamp(std::int64_t utcTicks) {
  const std::int64_t sinceEpoch = utcTicks - UtcTicks::kUnixEpochTicks;
  std::int64_t seconds = sinceEpoch / UtcTicks::kTicksPerSecond;
  std::int64_t rest = sinceEpoch % UtcTicks::kTicksPerSecond;
  // Division in C++ rounds toward zero, which is wrong for times before the Unix epoch. Half a
  // second before it gives 0 seconds and a negative rest; the correction makes that -1 second plus
  // half a second, so the milliseconds are not negative.
  if (rest < 0) {
    rest += UtcTicks::kTicksPerSecond;
    --seconds;
  }
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // If the time cannot be expressed in the local zone, the UTC form is used; its trailing Z shows
  // the difference.
  if (!::localtime_r(&time, &local)) return FormatUtcTicks(utcTicks);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     rest / UtcTicks::kTicksPerMillisecond);
}

// Zero and negative ticks count as "no time" and give a dash, which the status, prune and verify
// reports rely on. Milliseconds are cut off, not rounded.
std::string ActivityCommand::FormatUtcTicks(std::int64_t utcTicks) {
  if (utcTicks <= 0) return "-";
  const UtcDateTime t = UtcTicks::ToDateTime(utcTicks);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.fractionTicks / UtcTicks::kTicksPerMillisecond);
}

// Turns a typed date or date/time into UTC ticks, or gives nothing if any part is malformed or
// left over. `isUntil` matters only for a date without a time: 2026-06-29 then becomes local
// midnight of 2026-06-30. A date/time is taken as the exact bound in both cases.
std::optional<std::int64_t> ActivityCommand::TryParseDate(std::string_view text, bool isUntil) {
  text = AsciiText::Trim(text);
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  // The length is tested first, which keeps the two index accesses after it within the text.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day) {
    return std::nullopt;
  }
  UtcDateTime fields{*year, *month, *day, 0, 0, 0, 0};
  if (IsIsoDateOnly(text)) {
    if (!IsValidCalendarTime(fields)) return std::nullopt;
    return LocalToUtcTicks(fields, isUntil ? 1 : 0);
  }

  // yyyy-MM-dd(T| )HH:mm[:ss[.fffffff]][Z|±HH[:mm]|±HHmm]
  std::size_t at = 10;
  // The text has at least 11 characters here, since one of exactly 10 with both hyphens was
  // handled above, so index 10 exists.
  if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
  const auto hour = Digits(text, at + 1, 2), minute = Digits(text, at + 4, 2);
  if (!hour || !minute || text.size() < at + 6 || text[at + 3] != ':') return std::nullopt;
  fields.hour = *hour;
  fields.minute = *minute;
  // Skips the separator and "HH:mm", six characters, to where seconds, an offset or the end may
  // follow.
  at += 6;
  if (at < text.size() && text[at] == ':') {
    const auto second = Digits(text, at + 1, 2);
    if (!second) return std::nullopt;
    fields.second = *second;
    at += 3;
    if (at < text.size() && text[at] == '.') {
      ++at;
      // Each digit is worth a tenth of the one before it: ".25" adds two tenths and five
      // hundredths of kTicksPerSecond. More than seven digits are refused, not rounded, and so is
      // a point with no digit after it.
      std::int64_t scale = UtcTicks::kTicksPerSecond;
      std::size_t digits = 0;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        if (++digits > 7) return std::nullopt;
        scale /= 10;
        fields.fractionTicks += (text[at] - '0') * scale;
        ++at;
      }
      if (digits == 0) return std::nullopt;
    }
  }
  // Checked once all fields are filled, and before both conversions: the local one would carry an
  // hour of 25 into the next day, and the UTC one would throw.
  if (!IsValidCalendarTime(fields)) return std::nullopt;
  // Without an offset the time is local. With one, the fields are converted as if they were UTC
  // and then shifted.
  if (at == text.size()) return LocalToUtcTicks(fields, 0);

  const std::int64_t ticks = UtcTicks::FromDateTime(fields);
  const std::string_view offset = text.substr(at);
  if (offset == "Z" || offset == "z") return ticks;
  if (offset[0] != '+' && offset[0] != '-') return std::nullopt;
  const auto offsetHours = Digits(offset, 1, 2);
  // Minutes default to zero for the short form "+02". The length of the offset selects the form: 6
  // with a colon, 5 without one, 3 for hours alone; any other length is refused.
  std::optional<int> offsetMinutes = 0;
  if (offset.size() == 6 && offset[3] == ':') {
    offsetMinutes = Digits(offset, 4, 2);
  } else if (offset.size() == 5) {
    offsetMinutes = Digits(offset, 3, 2);
  } else if (offset.size() != 3) {
    return std::nullopt;
  }
  if (!offsetHours || !offsetMinutes || *offsetHours > 14 || *offsetMinutes > 59) {
    return std::nullopt;
  }
  const std::int64_t shift =
      (*offsetHours * 60LL + *offsetMinutes) * 60 * UtcTicks::kTicksPerSecond;
  // A positive offset means the local clock is ahead of UTC, so it is subtracted: 12:00+02:30 is
  // 09:30 UTC, and 12:00-05 is 17:00 UTC.
  return offset[0] == '+' ? ticks - shift : ticks + shift;
}

}  // namespace kovra
