/*
 * Turns a typed selector into one snapshot id, by two routes that share the same normalizing and
 * number parsing. ResolveInSpace and ResolveIndexInSpace build the candidate list from the
 * workspace through ListCandidateIds and throw when nothing fits. TryResolveFromOrderedIds works
 * on a list the caller already holds and reports failure through errorMessage, which
 * ResolveFromOrderedIds turns into an exception. Both routes use the position in the list as the N
 * of "@N", so the list must be ordered newest first. Nothing is kept between calls.
 */
#include "cli/SnapshotSelectorResolver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"

namespace kovra {
namespace {

// The number after "@": surrounding white space and a leading sign allowed; absent when the
// text is not a decimal number that fits 32 bits.
std::optional<int> ParseIndex(std::string_view text) {
  text = AsciiText::Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // from_chars accepts no leading plus, so the sign is taken off here and applied once the
    // digits are read.
    text.remove_prefix(1);
  }
  // Covers blank text and a lone sign, as in "@" followed by "+".
  if (text.empty()) return std::nullopt;
  // Wider than the result, so that "-2147483648" can be read as 2147483648 and negated before the
  // 32-bit check.
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it can't use, so "12x" is refused only because
  // end falls short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// An empty prefix would match each id, so callers must refuse a blank selector before they search.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         AsciiText::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The error_code overload makes a missing or unreadable path count as "no directory" instead of
// throwing.
bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Expects text that has been through NormalizeSelector; a selector of mere spaces or an empty pair
// of quotes is empty only after that step.
void RequireSelector(const std::string& normalized) {
  if (normalized.empty()) {
    throw ArgumentError(
        "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.",
        "selector");
  }
}

}  // namespace

std::string SnapshotSelectorResolver::NormalizeSelector(std::string_view selector) {
  std::string_view text = AsciiText::Trim(selector);
  // The size test keeps a lone quote character, which is both front and back, from being taken as
  // a pair; size() - 2 would then wrap around. Only one pair goes: ''a'' becomes 'a'.
  if (text.size() > 1 && ((text.front() == '\'' && text.back() == '\'') ||
                          (text.front() == '"' && text.back() == '"'))) {
    text = AsciiText::Trim(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::vector<std::string> SnapshotSelectorResolver::ListCandidateIds(std::string_view workspaceRoot,
                                                                    std::string_view space) {
  const std::string spaceFolder = KovraPaths::GetSnapshotsSpacePath(workspaceRoot, space);
  // Checked before the database is looked at, so a space without its folder is an error even when
  // manifest.db lists snapshots for it.
  if (!IsDirectory(spaceFolder)) {
    throw InvalidOperationError(
        fmt::format("No snapshots directory for space '{}'. Expected at: {}", space, spaceFolder));
  }

  std::vector<std::string> ids;
  const std::string dbPath = KovraPaths::GetManifestDbPath(workspaceRoot);
  std::error_code error;
  // When manifest.db is there it alone decides the candidates; folders it does not list are
  // ignored, and an empty result does not fall back to the folder scan.
  if (std::filesystem::is_regular_file(dbPath, error)) {
    ManifestDbReader reader(dbPath);
    // The reader's descending order is kept as it comes; this branch does no sorting of its own.
    for (auto& id : reader.ListSnapshotIdsBySpaceOrderedByIdDesc(space)) {
      std::string folder;
      try {
        folder = KovraPaths::GetSnapshotIdPath(workspaceRoot, space, id);
      } catch (const ArgumentError&) {
        continue;  // an id that cannot name a folder has no folder, so it is no candidate
      }
      // Dropping an id moves the later ones up: with c, b, a listed and b's folder gone, "@1" is
      // a.
      if (IsDirectory(folder)) ids.push_back(std::move(id));
    }
    return ids;
  }
  for (const auto& entry : std::filesystem::directory_iterator(spaceFolder)) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    if (!AsciiText::IsBlank(name)) ids.push_back(std::move(name));
  }
  // directory_iterator promises no order. Descending text order serves as newest first, which
  // holds as long as later ids also sort later as text.
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

std::string SnapshotSelectorResolver::ResolveInSpace(std::string_view workspaceRoot,
                                                     std::string_view space,
                                                     std::string_view selector) {
  const std::string normalized = NormalizeSelector(selector);
  RequireSelector(normalized);
  const std::vector<std::string> ids = ListCandidateIds(workspaceRoot, space);
  if (ids.empty()) {
    throw InvalidOperationError(fmt::format("No snapshots found in space '{}'.", space));
  }

  // A leading "@" settles the form: such a selector is never tried as an id or prefix.
  if (normalized.front() == '@') {
    const auto index = ParseIndex(std::string_view(normalized).substr(1));
    if (!index || *index < 0) {
      throw ArgumentError(
          fmt::format("Invalid snapshot selector '{}'. Expected @N (N >= 0).", normalized),
          "selector");
    }
    // The cast is sound because negative values were refused above. With three candidates "@2" is
    // the last one and "@3" is refused.
    if (static_cast<std::size_t>(*index) >= ids.size()) {
      throw ArgumentError(fmt::format("Snapshot index {} is out of range. Only {} snapshot(s) "
                                      "exist.",
                                      *index, ids.size()),
                          "selector");
    }
    return ids[static_cast<std::size_t>(*index)];
  }

  std::vector<std::string> matches;
  // The loop goes on past the second match because the ambiguity message below lists what was
  // found.
  for (const auto& id : ids) {
    if (StartsWithIgnoreCase(id, normalized)) matches.push_back(id);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    throw ArgumentError(fmt::format("No snapshot id matches selector '{}'.", normalized),
                        "selector");
  }
  // At most five ids are named; a sixth match only adds the dots.
  const std::size_t shown = std::min<std::size_t>(matches.size(), 5);
  std::string listed;
  for (std::size_t i = 0; i < shown; ++i) listed += (i == 0 ? "" : ", ") + matches[i];
  if (matches.size() > 5) listed += ", ...";
  throw ArgumentError(
      fmt::format("Snapshot selector '{}' is ambiguous. Matches: {}", normalized, listed),
      "selector");
}

// Takes the text after the "@"; with the "@" still in front the parse fails.
std::optional<int> SnapshotSelectorResolver::TryParseIndex(std::string_view text) {
  return ParseIndex(text);
}

std::string SnapshotSelectorResolver::ResolveIndexInSpace(std::string_view workspaceRoot,
                                                          std::string_view space,
                                                          std::int64_t index) {
  const std::vector<std::string> ids = ListCandidateIds(workspaceRoot, space);
  if (ids.empty()) {
    throw InvalidOperationError(fmt::format("No snapshots found for space '{}'.", space));
  }
  // The sign is tested before the cast, since a negative value would turn into a huge unsigned
  // one. The list is not empty here, so size() - 1 in the message cannot wrap.
  if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) {
    throw InvalidOperationError(
        fmt::format("Snapshot selector '@{}' is out of range for space '{}'. Max is '@{}'.", index,
                    space, ids.size() - 1));
  }
  return ids[static_cast<std::size_t>(index)];
}

// The return value tells the form, not success: the caller must also look at errorMessage, because
// index is 0 both for "@0" and for a malformed selector. The text is not trimmed here, so " @1"
// returns false.
bool SnapshotSelectorResolver::TryParseAtIndex(std::string_view selector, int& index,
                                               std::string& errorMessage) {
  index = 0;
  errorMessage.clear();
  if (selector.empty() || selector.front() != '@') return false;
  if (selector.size() == 1) {
    errorMessage = "Snapshot selector '@' is invalid. Use '@N' (e.g. @0, @1).";
    return true;
  }
  const auto parsed = ParseIndex(selector.substr(1));
  if (!parsed) {
    errorMessage =
        fmt::format("Snapshot selector '{}' is invalid. Use '@N' (e.g. @0, @1).", selector);
  } else if (*parsed < 0) {
    errorMessage = fmt::format("Snapshot selector '{}' is invalid. '@N' must be >= 0.", selector);
  } else {
    index = *parsed;
  }
  return true;
}

bool SnapshotSelectorResolver::TryResolveFromOrderedIds(std::string_view selector,
                                                        const std::vector<std::string>* ids,
                                                        std::string& id,
                                                        std::string& errorMessage) {
  id.clear();
  errorMessage.clear();
  const std::string normalized = NormalizeSelector(selector);
  if (normalized.empty()) {
    errorMessage =
        "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.";
    return false;
  }
  // Tested after the selector, so a blank selector gets its own message even when the list is null
  // or empty.
  if (ids == nullptr || ids->empty()) {
    errorMessage = "No snapshots found.";
    return false;
  }

  int index = 0;
  // Once this returns true the outcome is decided below, and the id search is not reached.
  if (TryParseAtIndex(normalized, index, errorMessage)) {
    if (!errorMessage.empty()) return false;
    if (static_cast<std::size_t>(index) >= ids->size()) {
      errorMessage = fmt::format("Snapshot selector '{}' is out of range. Max is '@{}'.",
                                 normalized, ids->size() - 1);
      return false;
    }
    id = (*ids)[static_cast<std::size_t>(index)];
    return true;
  }

  // A separate pass over the whole list, so that with "abc" before "ab" the selector "ab" gives
  // "ab" and not an ambiguous prefix.
  for (const auto& candidate : *ids) {
    if (AsciiText::EqualsIgnoreCase(candidate, normalized)) {
      id = candidate;
      return true;
    }
  }
  // Points into the caller's list, which is not changed here; a second hit ends the search at
  // once.
  const std::string* match = nullptr;
  for (const auto& candidate : *ids) {
    if (!StartsWithIgnoreCase(candidate, normalized)) continue;
    if (match != nullptr) {
      errorMessage = fmt::format("Snapshot id prefix '{}' is ambiguous.", normalized);
      return false;
    }
    match = &candidate;
  }
  if (match == nullptr) {
    errorMessage = fmt::format("Snapshot '{}' was not found.", normalized);
    return false;
  }
  id = *match;
  return true;
}

std::string SnapshotSelectorResolver::ResolveFromOrderedIds(std::string_view selector,
                                                            const std::vector<std::string>& ids) {
  std::string id;
  std::string errorMessage;
  if (!TryResolveFromOrderedIds(selector, &ids, id, errorMessage)) {
    throw InvalidOperationError(errorMessage);
  }
  return id;
}

}  // namespace kovra
