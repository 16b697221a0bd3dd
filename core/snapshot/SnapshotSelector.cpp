#include "core/snapshot/SnapshotSelector.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {
namespace {

using Wording = SnapshotSelectorWording;
using Failure = SnapshotSelectorFailure;

[[noreturn]] void Fail(Failure failure, const std::string& message) {
  throw SnapshotSelectorError(failure, message);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         AsciiText::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

[[noreturn]] void FailMalformed(Wording wording, const std::string& text,
                                std::optional<std::int32_t> parsed) {
  const bool bare = text == "@";
  switch (wording) {
    case Wording::Listing:
      Fail(Failure::MalformedIndex,
           fmt::format("Invalid snapshot selector '{}'. Expected @N (N >= 0).", text));
    case Wording::History:
      Fail(Failure::MalformedIndex,
           parsed ? fmt::format("Snapshot selector '{}' is invalid. '@N' must be >= 0.", text)
                  : fmt::format("Snapshot selector '{}' is invalid. Use '@N' (e.g. @0, @1).",
                                text));
    case Wording::Fuse:
      Fail(Failure::MalformedIndex, bare ? "Invalid snapshot selector. Expected @<n>."
                                         : "Invalid snapshot selector. Expected @<non-negative "
                                           "int>.");
    case Wording::Extract:
      Fail(Failure::MalformedIndex, "Invalid selector. Use @N where N is >= 0.");
    case Wording::SaveBase:
      Fail(Failure::MalformedIndex,
           fmt::format("Invalid base selector '{}'. Expected @N where N >= 0.", text));
    case Wording::Diff:
      Fail(Failure::MalformedIndex,
           fmt::format("Invalid snapshot selector '{}'. Use '@0' for latest, '@1' for previous, "
                       "etc.",
                       text));
    case Wording::Check:
      Fail(Failure::MalformedIndex,
           parsed ? fmt::format("Invalid snapshot selector '{}'. '@N' must be >= 0.", text)
                  : fmt::format("Invalid snapshot selector '{}'. Use '@0' for latest, '@1' for "
                                "previous, etc.",
                                text));
  }
  Fail(Failure::MalformedIndex, fmt::format("Invalid snapshot selector '{}'.", text));
}

bool SaysSpace(Wording wording) {
  return wording == Wording::Fuse || wording == Wording::Extract || wording == Wording::SaveBase ||
         wording == Wording::Diff ||
         wording == Wording::Check;
}

[[noreturn]] void FailNoSnapshots(Wording wording, std::string_view space) {
  if (wording == Wording::History) Fail(Failure::NoSnapshots, "No snapshots found.");
  Fail(Failure::NoSnapshots, SaysSpace(wording)
                                 ? fmt::format("No snapshots found for space '{}'.", space)
                                 : fmt::format("No snapshots found in space '{}'.", space));
}

[[noreturn]] void FailOutOfRange(Wording wording, const std::string& text, std::int32_t index,
                                 std::size_t count, std::string_view space) {
  if (wording == Wording::Listing) {
    Fail(Failure::OutOfRange,
         fmt::format("Snapshot index {} is out of range. Only {} snapshot(s) exist.", index,
                     count));
  }
  if (wording == Wording::History) {
    Fail(Failure::OutOfRange, fmt::format("Snapshot selector '{}' is out of range. Max is '@{}'.",
                                          text, count - 1));
  }
  Fail(Failure::OutOfRange,
       fmt::format("Snapshot selector '@{}' is out of range for space '{}'. Max is '@{}'.", index,
                   space, count - 1));
}

[[noreturn]] void FailNotFound(Wording wording, const std::string& text, std::string_view space) {
  if (wording == Wording::Listing) {
    Fail(Failure::NotFound, fmt::format("No snapshot id matches selector '{}'.", text));
  }
  if (wording == Wording::History) {
    Fail(Failure::NotFound, fmt::format("Snapshot '{}' was not found.", text));
  }
  Fail(Failure::NotFound, fmt::format("Snapshot '{}' not found in space '{}'.", text, space));
}

[[noreturn]] void FailAmbiguous(Wording wording, const std::string& text,
                                const std::vector<const std::string*>& matches,
                                std::string_view space) {
  if (wording == Wording::History) {
    Fail(Failure::Ambiguous, fmt::format("Snapshot id prefix '{}' is ambiguous.", text));
  }
  if (wording == Wording::Listing) {
    std::string listed;
    for (std::size_t i = 0; i < matches.size() && i < 5; ++i) {
      listed += (i == 0 ? "" : ", ") + *matches[i];
    }
    if (matches.size() > 5) listed += ", ...";
    Fail(Failure::Ambiguous,
         fmt::format("Snapshot selector '{}' is ambiguous. Matches: {}", text, listed));
  }
  Fail(Failure::Ambiguous,
       fmt::format("Snapshot prefix '{}' is ambiguous in space '{}'. Examples: '{}', '{}'.", text,
                   space, *matches[0], *matches[1]));
}

}  // namespace

SnapshotSelector SnapshotSelector::Parse(std::string_view text, SnapshotSelectorWording wording) {
  std::string normalized = Normalize(text);
  if (normalized.empty()) {
    Fail(Failure::Blank,
         "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.");
  }
  if (normalized.size() > kMaxLength) {
    Fail(Failure::TooLong,
         fmt::format("The snapshot selector is too long ({} characters). A snapshot selector is "
                     "@N, a snapshot id or an id prefix of at most {} characters.",
                     normalized.size(), kMaxLength));
  }
  if (normalized.front() != '@') return SnapshotSelector(std::move(normalized), {}, wording);
  const auto index = IntegerText::TryParseInt32(std::string_view(normalized).substr(1));
  if (!index || *index < 0) FailMalformed(wording, normalized, index);
  return SnapshotSelector(std::move(normalized), index, wording);
}

std::string SnapshotSelector::Normalize(std::string_view text) {
  text = AsciiText::Trim(text);
  if (text.size() > 1 && ((text.front() == '\'' && text.back() == '\'') ||
                          (text.front() == '"' && text.back() == '"'))) {
    text = AsciiText::Trim(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::vector<std::string> SnapshotSelector::ListCandidateIds(std::string_view workspaceRoot,
                                                            std::string_view space) {
  const std::string spaceFolder = KovraPaths::GetSnapshotsSpacePath(workspaceRoot, space);
  if (!FolderProbe::HasFolder(spaceFolder)) {
    Fail(Failure::NoSpaceFolder,
         fmt::format("No snapshots directory for space '{}'. Expected at: {}", space,
                     spaceFolder));
  }

  std::vector<std::string> ids;
  const std::string dbPath = KovraPaths::GetManifestDbPath(workspaceRoot);
  if (DurableFiles::Exists(dbPath)) {
    ManifestDbReader reader(dbPath);
    for (auto& id : reader.ListSnapshotIdsBySpaceOrderedByIdDesc(space)) {
      std::string folder;
      try {
        folder = KovraPaths::GetSnapshotIdPath(workspaceRoot, space, id);
      } catch (const ArgumentError&) {
        continue;  // an id that cannot name a folder has no folder, so it is no candidate
      }
      if (FolderProbe::IsDirectory(folder)) ids.push_back(std::move(id));
    }
    return ids;
  }
  for (std::string& name : RepositoryFolders::ListFolders(spaceFolder)) {
    if (!AsciiText::IsBlank(name)) ids.push_back(std::move(name));
  }
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

std::string SnapshotSelector::ResolveAmong(const std::vector<std::string>& ids,
                                           std::string_view space) const {
  if (ids.empty()) FailNoSnapshots(wording_, space);
  if (index_) {
    if (static_cast<std::size_t>(*index_) >= ids.size()) {
      FailOutOfRange(wording_, text_, *index_, ids.size(), space);
    }
    return ids[static_cast<std::size_t>(*index_)];
  }
  for (const auto& id : ids) {
    if (AsciiText::EqualsIgnoreCase(id, text_)) return id;
  }
  std::vector<const std::string*> matches;
  for (const auto& id : ids) {
    if (StartsWithIgnoreCase(id, text_)) matches.push_back(&id);
  }
  if (matches.empty()) FailNotFound(wording_, text_, space);
  if (matches.size() > 1) FailAmbiguous(wording_, text_, matches, space);
  return *matches.front();
}

std::string SnapshotSelector::ResolveId(std::string_view workspaceRoot,
                                        std::string_view space) const {
  std::vector<std::string> ids;
  try {
    ids = ListCandidateIds(workspaceRoot, space);
  } catch (const SnapshotSelectorError& failure) {
    // The commands that name the space in their messages tell a space without a folder as one
    // without snapshots, in the same words.
    if (failure.Failure() == Failure::NoSpaceFolder && SaysSpace(wording_)) {
      FailNoSnapshots(wording_, space);
    }
    throw;
  }
  return ResolveAmong(ids, space);
}

ManifestSnapshotRef SnapshotSelector::ResolveReference(ManifestDbReader& reader,
                                                       std::string_view workspaceRoot,
                                                       std::string_view space,
                                                       std::stop_token stop) const {
  return reader.ResolveSnapshotById(space, ResolveId(workspaceRoot, space), stop);
}

}  // namespace kovra
