#include "core/activity/ActivityService.h"

#include <blake3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/activity/ActivityDb.h"
#include "core/activity/SensitiveOptions.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"

namespace kovra {
namespace {

// Part of every stored entry hash: changing it would make every existing log fail verification.
constexpr std::string_view kHashDomain = "kovra-activity-v1";
static_assert(kHashDomain.size() == 17);

constexpr std::string_view kResults[] = {"success", "failed", "canceled", "fatal"};

std::string CheckedRoot(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  return std::string(workspaceRoot);
}

// One code point of UTF-8 text; a byte that starts no valid sequence is taken alone.
struct CodePoint {
  char32_t value;
  std::size_t length;
  bool valid;
};

CodePoint DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {lead, 1, false};
  }
  if (at + length > text.size()) return {lead, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1, false};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {lead, 1, false};
  }
  return {value, length, true};
}

bool IsControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool IsWhiteSpace(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Control and white-space characters become blanks, runs of blanks collapse, the ends are trimmed.
std::string CleanOneLine(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    if (c.valid && (IsControl(c.value) || IsWhiteSpace(c.value))) {
      if (!clean.empty() && clean.back() != ' ') clean.push_back(' ');
    } else {
      clean.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  if (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

// The first `maxChars` characters, counted as UTF-16 code units as the desktop program counts
// them; a character is never split.
std::string Truncate(std::string_view text, int maxChars) {
  const auto limit = static_cast<std::size_t>(std::max(maxChars, 0));
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    const std::size_t width = c.valid && c.value >= 0x10000 ? 2 : 1;
    if (units + width > limit) return std::string(text.substr(0, at));
    units += width;
    at += c.length;
  }
  return std::string(text);
}

std::string QuoteArg(std::string_view argument) {
  const std::string clean = CleanOneLine(argument);
  if (clean.empty()) return "\"\"";
  if (clean.find_first_of(" \"") == std::string::npos) return clean;
  std::string quoted = "\"";
  for (const char c : clean) {
    if (c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// Copies the arguments with the values of message options replaced, from `from` on.
void CopyHidingMessages(const std::vector<std::string>& arguments, std::size_t from,
                        bool (*isMessageOption)(std::string_view), std::vector<std::string>& out) {
  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (isMessageOption(argument)) {
      out.push_back(argument);
      if (i + 1 < arguments.size()) {
        out.emplace_back(SensitiveOptions::kMessagePlaceholder);
        ++i;
      }
    } else if (const auto length = SensitiveOptions::AttachedMessageOptionLength(argument)) {
      out.push_back(argument.substr(0, *length) + std::string(SensitiveOptions::kMessagePlaceholder));
    } else {
      out.push_back(argument);
    }
  }
}

std::vector<std::string> SanitizeArgs(const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  if (arguments.empty()) return out;
  out.push_back(arguments[0]);
  const std::string_view command = arguments[0];
  if (AsciiText::EqualsIgnoreCase(command, "save") ||
      AsciiText::EqualsIgnoreCase(command, "autosave")) {
    CopyHidingMessages(arguments, 1, &SensitiveOptions::IsSaveMessageOption, out);
  } else if (AsciiText::EqualsIgnoreCase(command, "fuse")) {
    CopyHidingMessages(arguments, 1, &SensitiveOptions::IsFuseMessageOption, out);
  } else if (AsciiText::EqualsIgnoreCase(command, "note")) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      out.push_back(arguments[i]);
      if (SensitiveOptions::IsNoteTextAction(arguments[i])) {
        if (i + 1 < arguments.size()) out.emplace_back(SensitiveOptions::kTextPlaceholder);
        break;
      }
    }
  } else {
    out.insert(out.end(), arguments.begin() + 1, arguments.end());
  }
  return out;
}

bool IsKnownResult(std::string_view result) {
  return std::find(std::begin(kResults), std::end(kResults), result) != std::end(kResults);
}

bool IsHashText(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsUuidText(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? id[i] != '-' : !IsHexDigit(id[i])) return false;
  }
  return true;
}

void ValidateEntryShape(const ActivityEntry& e, int shortIdChars,
                        std::vector<std::string>& issues) {
  const std::string label = AsciiText::IsBlank(e.Id) ? "<empty-id>" : e.ShortId(shortIdChars);
  if (AsciiText::IsBlank(e.Id)) {
    issues.push_back("entry id is empty.");
  } else if (!IsUuidText(e.Id)) {
    issues.push_back(fmt::format("entry {} has an invalid UUID.", label));
  }
  if (e.StartedUtcTicks <= 0) {
    issues.push_back(fmt::format("entry {} has invalid started_utc_ticks.", label));
  }
  if (e.EndedUtcTicks < e.StartedUtcTicks) {
    issues.push_back(fmt::format("entry {} ended before it started.", label));
  }
  if (e.DurationMs < 0) issues.push_back(fmt::format("entry {} has negative duration_ms.", label));
  if (AsciiText::IsBlank(e.CommandLine)) {
    issues.push_back(fmt::format("entry {} has an empty command_line.", label));
  }
  if (!IsKnownResult(e.Result)) {
    issues.push_back(fmt::format("entry {} has an invalid result: {}.", label, e.Result));
  }
  if (!IsHashText(e.PrevHash)) issues.push_back(fmt::format("entry {} has an invalid prev_hash.", label));
  if (!IsHashText(e.EntryHash)) {
    issues.push_back(fmt::format("entry {} has an invalid entry_hash.", label));
  }
}

}  // namespace

std::string ActivityService::ComputeEntryHash(const ActivityEntry& e) {
  const std::string text = fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n", kHashDomain,
                                       e.Id, e.StartedUtcTicks, e.EndedUtcTicks, e.DurationMs,
                                       e.CommandLine, e.Result, e.ExitCode,
                                       e.ErrorMessage.value_or(""), e.PrevHash);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, text.data(), text.size());
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * BLAKE3_OUT_LEN);
  for (const std::uint8_t b : digest) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

std::string ActivityService::BuildCommandLine(const std::vector<std::string>& arguments,
                                              int maxChars) {
  if (maxChars <= 0) return {};
  const std::vector<std::string> sanitized = SanitizeArgs(arguments);
  if (sanitized.empty()) return "help";
  std::string line;
  for (const std::string& argument : sanitized) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteArg(argument);
  }
  return Truncate(CleanOneLine(line), maxChars);
}

std::string ActivityService::SanitizeErrorMessage(std::optional<std::string_view> message,
                                                  int maxChars) {
  if (!message || AsciiText::IsBlank(*message) || maxChars <= 0) return {};
  return Truncate(CleanOneLine(*message), maxChars);
}

void ActivityService::EnsureInitialized(std::string_view workspaceRoot, std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  const std::string folder = KovraPaths::GetActivityRoot(root);
  DurableFiles::EnsureDirectories(folder);
  ActivitySettings::EnsureFile(root, stop);
  ActivityDb(root, ActivityDbOpenMode::CreateReadWrite).EnsureInitialized(stop);
}

ActivitySettings ActivityService::LoadSettingsOrDefault(std::string_view workspaceRoot) {
  return ActivitySettings::LoadOrDefault(CheckedRoot(workspaceRoot));
}

void ActivityService::TryAppendBestEffort(std::string_view workspaceRoot,
                                          const std::vector<std::string>& arguments,
                                          std::int64_t startedUtcTicks,
                                          std::int64_t endedUtcTicks, int exitCode,
                                          std::string_view result,
                                          std::optional<std::string_view> errorMessage,
                                          std::stop_token stop) noexcept {
  try {
    if (AsciiText::IsBlank(workspaceRoot)) return;
    if (!FolderProbe::IsDirectory(KovraPaths::GetKovraRoot(workspaceRoot))) return;
    const ActivitySettings settings = LoadSettingsOrDefault(workspaceRoot);
    if (!settings.Enabled) return;
    EnsureInitialized(workspaceRoot, stop);

    const std::int64_t started = startedUtcTicks;
    const std::int64_t ended = std::max(endedUtcTicks, started);
    ActivityEntry entry;
    entry.Id = KovraUuid::NewV7(UtcTicks::ToUnixMilliseconds(started));
    entry.StartedUtcTicks = started;
    entry.EndedUtcTicks = ended;
    entry.DurationMs = (ended - started) / UtcTicks::kTicksPerMillisecond;
    entry.CommandLine = BuildCommandLine(arguments, settings.MaxCommandLineChars);
    entry.Result = IsKnownResult(result) ? std::string(result) : "failed";
    entry.ExitCode = exitCode;
    std::string error = SanitizeErrorMessage(errorMessage, settings.MaxErrorMessageChars);
    if (!error.empty()) entry.ErrorMessage = std::move(error);

    ActivityDb(workspaceRoot, ActivityDbOpenMode::ExistingReadWrite)
        .AppendEntry(
            [&](const std::string& prevHash) {
              ActivityEntry chained = entry;
              chained.PrevHash = prevHash;
              chained.EntryHash = ComputeEntryHash(chained);
              return chained;
            },
            stop, &settings);
  } catch (...) {
    // Recording is best effort: a run never fails, or changes its exit code, because of it.
  }
}

std::vector<ActivityEntry> ActivityService::ListEntries(std::string_view workspaceRoot, int skip,
                                                        int limit,
                                                        std::optional<std::int64_t> since,
                                                        std::optional<std::int64_t> untilExclusive,
                                                        std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  // Loaded settings are normalised, so MaxListLimit is at least 1.
  const ActivitySettings settings = ActivitySettings::LoadOrDefault(root);
  skip = std::max(skip, 0);
  limit = std::clamp(limit, 1, settings.MaxListLimit);
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadOnly)
      .ListEntries(skip, limit, since, untilExclusive, stop);
}

std::optional<ActivityEntry> ActivityService::GetEntryByIndex(std::string_view workspaceRoot,
                                                              int index, std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  if (index < 0) throw ArgumentOutOfRangeError("The entry index must not be negative.", "index");
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadOnly).GetEntryByIndex(index, stop);
}

std::vector<ActivityEntry> ActivityService::FindEntriesByIdOrPrefix(std::string_view workspaceRoot,
                                                                    std::string_view idOrPrefix,
                                                                    std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadOnly)
      .FindEntriesByIdOrPrefix(idOrPrefix, 2, stop);
}

ActivityStatus ActivityService::GetStatus(std::string_view workspaceRoot, std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  auto settings = std::make_shared<const ActivitySettings>(ActivitySettings::LoadOrDefault(root));
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadOnly).GetStatus(settings, stop);
}

ActivityPruneResult ActivityService::Prune(std::string_view workspaceRoot, std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  const ActivitySettings settings = ActivitySettings::LoadOrDefault(root);
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadWrite).Prune(settings, stop);
}

ActivityClearResult ActivityService::Clear(std::string_view workspaceRoot, std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  EnsureInitialized(root, stop);
  return ActivityDb(root, ActivityDbOpenMode::ExistingReadWrite).Clear(stop);
}

ActivityVerifyResult ActivityService::Verify(std::string_view workspaceRoot,
                                             std::stop_token stop) {
  const std::string root = CheckedRoot(workspaceRoot);
  auto settings = std::make_shared<const ActivitySettings>(ActivitySettings::LoadOrDefault(root));
  const int n = settings->ShortIdChars;
  EnsureInitialized(root, stop);
  ActivityDb db(root, ActivityDbOpenMode::ExistingReadOnly);
  const ActivityStatus status = db.GetStatus(settings, stop);
  const std::vector<ActivityEntry> entries = db.ListEntriesOldestFirst(stop);
  const std::string zero(kActivityZeroHash);
  const bool pruned = status.HasPrunedPrefix();

  ActivityVerifyResult result;
  std::vector<std::string>& issues = result.Issues;
  if (!entries.empty()) {
    const ActivityEntry& first = entries.front();
    std::string expected =
        pruned && !AsciiText::IsBlank(status.RetainedFromPrevHash) ? status.RetainedFromPrevHash
                                                                   : zero;
    if (pruned) {
      if (AsciiText::IsBlank(status.RetainedFromId)) {
        issues.emplace_back(
            "activity_meta.retained_from_id is empty although a pruned prefix is recorded.");
      } else if (!AsciiText::EqualsIgnoreCase(status.RetainedFromId, first.Id)) {
        issues.push_back(fmt::format(
            "retained_from_id does not match the oldest retained entry: meta={}, oldest={}.",
            status.RetainedFromId, first.Id));
      }
      if (AsciiText::IsBlank(status.RetainedFromPrevHash)) {
        issues.emplace_back(
            "activity_meta.retained_from_prev_hash is empty although a pruned prefix is "
            "recorded.");
      }
    } else if (first.PrevHash != zero) {
      issues.push_back(fmt::format("oldest entry {} does not start from the empty hash.",
                                   first.ShortId(n)));
    }
    for (const ActivityEntry& e : entries) {
      ThrowIfCancellationRequested(stop);
      ValidateEntryShape(e, n, issues);
      if (e.PrevHash != expected) {
        issues.push_back(fmt::format("prev_hash mismatch at {}: expected={}, actual={}.",
                                     e.ShortId(n), expected, e.PrevHash));
      }
      const std::string hash = ComputeEntryHash(e);
      if (hash != e.EntryHash) {
        issues.push_back(fmt::format("entry_hash mismatch at {}: expected={}, actual={}.",
                                     e.ShortId(n), hash, e.EntryHash));
      }
      expected = e.EntryHash;
    }
    const ActivityEntry& last = entries.back();
    if (!AsciiText::EqualsIgnoreCase(status.HeadId, last.Id)) {
      issues.push_back(fmt::format(
          "activity_meta.head_id does not match the newest entry: meta={}, newest={}.",
          status.HeadId, last.Id));
    }
    if (status.HeadHash != last.EntryHash) {
      issues.push_back(fmt::format(
          "activity_meta.head_hash does not match the newest entry hash: meta={}, newest={}.",
          status.HeadHash, last.EntryHash));
    }
    result.VerifiedFromUtcTicks = first.StartedUtcTicks;
    result.VerifiedUntilUtcTicks = last.StartedUtcTicks;
  } else {
    if (!AsciiText::IsBlank(status.HeadId)) {
      issues.emplace_back("activity_meta.head_id is set, but activity_entries is empty.");
    }
    if (status.HeadHash != zero) {
      issues.emplace_back("activity_meta.head_hash is not the empty hash, but activity_entries is empty.");
    }
    if (pruned) {
      issues.emplace_back("activity_meta indicates a pruned prefix, but activity_entries is empty.");
    }
  }
  result.IsOk = issues.empty();
  result.VerifiedEntries = static_cast<std::int64_t>(entries.size());
  result.PrunedPrefix = pruned;
  result.RetainedFromId = status.RetainedFromId;
  result.RetainedFromPrevHash = status.RetainedFromPrevHash;
  result.HeadId = status.HeadId;
  result.HeadHash = status.HeadHash;
  return result;
}

}  // namespace kovra
