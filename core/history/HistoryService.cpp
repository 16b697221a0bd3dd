#include "core/history/HistoryService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/FolderProbe.h"
#include "core/history/KovraHistoryError.h"
#include "core/snapshot/SnapshotSelector.h"
#include "core/snapshot/UncommittedManifestDb.h"

namespace kovra {
namespace {

std::optional<std::string> NonBlank(const std::string& text) {
  if (AsciiText::IsBlank(text)) return std::nullopt;
  return text;
}

std::optional<int> Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The first usable creation time: the id's time part, the row's ticks, the folder's birth time.
std::optional<std::int64_t> CreatedUtc(const std::string& snapshotId,
                                       const std::optional<std::int64_t>& rowTicks,
                                       const std::string& folder) {
  if (auto fromId = HistoryService::TryParseCreatedUtcFromSnapshotId(snapshotId)) return fromId;
  if (rowTicks) return rowTicks;
  return HistoryService::TryGetDirCreationUtc(folder);
}

}  // namespace

HistoryService::HistoryService(std::string_view workspaceRoot) : spaces_(workspaceRoot) {
  workspaceRoot_ = spaces_.WorkspaceRoot();
  dbPath_ = KovraPaths::GetManifestDbPath(workspaceRoot_);
}

HistoryListResult HistoryService::List(std::optional<std::string> space, bool allSpaces,
                                       std::optional<std::int32_t> limit) const {
  EnsureRepo();
  if (limit && *limit <= 0) limit.reset();
  std::vector<std::string> spaces;
  const std::string resolved = ResolveSpace(space);
  if (allSpaces) {
    spaces = spaces_.List();
  } else {
    spaces.push_back(resolved);
  }

  ManifestDbReader reader(dbPath_);
  std::vector<ManifestSnapshotLiteRow> rows;
  for (const std::string& name : spaces) {
    for (ManifestSnapshotLiteRow& row : reader.ListSnapshotsLite(name, false, limit)) {
      std::string folder;
      try {
        folder = KovraPaths::GetSnapshotIdPath(workspaceRoot_, row.Space, row.SnapshotId);
      } catch (const ArgumentError&) {
        continue;  // an id that cannot name a folder has none
      }
      if (FolderProbe::IsDirectory(folder)) rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.SnapshotId != b.SnapshotId) return a.SnapshotId > b.SnapshotId;
    return a.Space < b.Space;
  });

  HistoryListResult result;
  result.Space = allSpaces ? "*" : resolved;
  const auto manifestPath = ManifestPathIfExists();
  for (const ManifestSnapshotLiteRow& row : rows) {
    HistoryItem item;
    item.Index = static_cast<std::int32_t>(result.Items.size());
    item.Space = row.Space;
    item.SnapshotId = row.SnapshotId;
    item.RootPath = KovraPaths::GetSnapshotIdPath(workspaceRoot_, row.Space, row.SnapshotId);
    item.CreatedUtcTicks = CreatedUtc(row.SnapshotId, row.CreatedUtcTicks, item.RootPath);
    item.Version = NonBlank(row.Version);
    item.Mode = InferModeFromVersion(item.Version);
    item.ManifestPath = manifestPath;
    item.Files = row.FileCount;
    item.Bytes = row.TotalBytes;
    result.Items.push_back(std::move(item));
  }
  return result;
}

std::vector<std::string> HistoryService::ListOrderedSnapshotIds(
    std::optional<std::string> space) const {
  EnsureRepo();
  const std::string resolved = ResolveSpace(space);
  if (!FolderProbe::IsDirectory(KovraPaths::GetSnapshotsSpacePath(workspaceRoot_, resolved))) {
    return {};
  }
  return SnapshotSelector::ListCandidateIds(workspaceRoot_, resolved);
}

HistoryShowResult HistoryService::ShowById(std::string_view snapshotId,
                                           std::optional<std::string> space) const {
  const Located located = Locate(snapshotId, space);
  ManifestDbReader reader(dbPath_);
  const auto rowTicks = reader.GetSnapshotCreatedUtcTicks(located.Header.Seq);
  HistoryShowResult result;
  result.Space = located.Space;
  result.SnapshotId = std::string(snapshotId);
  result.RootPath = located.RootPath;
  result.CreatedUtcTicks = CreatedUtc(result.SnapshotId, rowTicks, located.RootPath);
  result.Version = NonBlank(located.Header.Version);
  result.Mode = InferModeFromVersion(result.Version);
  result.ManifestPath = ManifestPathIfExists();
  result.Files = located.Header.FileCount;
  result.Bytes = located.Header.TotalBytes;
  return result;
}

HistoryResolveResult HistoryService::ResolveById(std::string_view snapshotId,
                                                 std::optional<std::string> space) const {
  const Located located = Locate(snapshotId, space);
  return {located.Space, std::string(snapshotId), located.RootPath, ManifestPathIfExists()};
}

std::optional<std::string> HistoryService::InferModeFromVersion(
    const std::optional<std::string>& version) {
  if (!version) return std::nullopt;
  if (version->size() >= 4 && AsciiText::EqualsIgnoreCase(version->substr(0, 4), "cas:")) {
    return "logical";
  }
  return "physical";
}

std::optional<std::int64_t> HistoryService::TryParseCreatedUtcFromSnapshotId(
    std::string_view snapshotId) {
  const std::size_t z = snapshotId.find('Z');
  if (z == std::string_view::npos || z == 0 || z != 18 || snapshotId[8] != 'T') {
    return std::nullopt;
  }
  const auto year = Digits(snapshotId.substr(0, 4));
  const auto month = Digits(snapshotId.substr(4, 2));
  const auto day = Digits(snapshotId.substr(6, 2));
  const auto hour = Digits(snapshotId.substr(9, 2));
  const auto minute = Digits(snapshotId.substr(11, 2));
  const auto second = Digits(snapshotId.substr(13, 2));
  const auto millisecond = Digits(snapshotId.substr(15, 3));
  if (!year || !month || !day || !hour || !minute || !second || !millisecond || *year < 1 ||
      *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return UtcTicks::FromDateTime(UtcDateTime{*year, *month, *day, *hour, *minute, *second,
                                            *millisecond * UtcTicks::kTicksPerMillisecond});
}

std::optional<std::int64_t> HistoryService::TryGetDirCreationUtc(const std::string& folder) {
  struct statx info {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &info) != 0 ||
      !S_ISDIR(info.stx_mode)) {
    return std::nullopt;
  }
  const auto ticks = [](const statx_timestamp& t) {
    return UtcTicks::FromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  if (info.stx_mask & STATX_BTIME) return ticks(info.stx_btime);
  return std::min(ticks(info.stx_mtime), ticks(info.stx_ctime));
}

void HistoryService::EnsureRepo() const {
  const std::string kovraRoot = KovraPaths::GetKovraRoot(workspaceRoot_);
  if (!FolderProbe::IsDirectory(kovraRoot) ||
      !FolderProbe::IsDirectory(KovraPaths::GetSnapshotsRoot(workspaceRoot_))) {
    throw KovraHistoryError(fmt::format(".kovra is missing or not initialized: {}", kovraRoot));
  }
  if (!ManifestPathIfExists()) {
    throw KovraHistoryError(fmt::format("manifest.db is missing: {}", dbPath_));
  }
}

std::string HistoryService::ResolveSpace(const std::optional<std::string>& space) const {
  return spaces_.ResolveEffectiveSpace(space.value_or("")).Name;
}

HistoryService::Located HistoryService::Locate(std::string_view snapshotId,
                                               const std::optional<std::string>& space) const {
  if (AsciiText::IsBlank(snapshotId)) {
    throw ArgumentError("snapshotId must not be empty.", "snapshotId");
  }
  EnsureRepo();
  Located located;
  located.Space = ResolveSpace(space);
  const std::string notFound =
      fmt::format("Snapshot '{}' not found in space '{}'.", snapshotId, located.Space);
  try {
    located.RootPath = KovraPaths::GetSnapshotIdPath(workspaceRoot_, located.Space, snapshotId);
  } catch (const ArgumentError&) {
    throw KovraHistoryNotFoundError(notFound);
  }
  if (!FolderProbe::IsDirectory(located.RootPath)) throw KovraHistoryNotFoundError(notFound);
  ManifestDbReader reader(dbPath_);
  const ManifestSnapshotRef ref = reader.ResolveSnapshotById(located.Space, snapshotId);
  located.Header = reader.GetSnapshotHeader(ref.Seq);
  if (located.Header.Status && *located.Header.Status != 1) throw KovraHistoryNotFoundError(notFound);
  return located;
}

// A folder in the database's place is as good as missing, and so is the database a killed first
// save left before its first commit. Any other entry is handed to the opening, which refuses a
// link or a special file there as damage.
std::optional<std::string> HistoryService::ManifestPathIfExists() const {
  struct stat info {};
  if (::lstat(dbPath_.c_str(), &info) != 0 || S_ISDIR(info.st_mode) ||
      UncommittedManifestDb::IsUncommitted(workspaceRoot_)) {
    return std::nullopt;
  }
  return dbPath_;
}

}  // namespace kovra
