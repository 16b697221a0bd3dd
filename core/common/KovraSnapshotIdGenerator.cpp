#include "core/common/KovraSnapshotIdGenerator.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

// Keys are only ever added; a key's counter stays at one address for the life of the process,
// so the compare-and-exchange loop runs without the map's lock.
class LastIssuedMap {
 public:
  std::atomic<std::int64_t>& GetOrAdd(const std::string& key, std::int64_t initial) {
    {
      std::shared_lock read(mutex_);
      const auto it = map_.find(key);
      if (it != map_.end()) return *it->second;
    }
    std::unique_lock write(mutex_);
    auto& slot = map_[key];
    if (!slot) slot = std::make_unique<std::atomic<std::int64_t>>(initial);
    return *slot;
  }

  bool Contains(const std::string& key) {
    std::shared_lock read(mutex_);
    return map_.count(key) != 0;
  }

 private:
  std::shared_mutex mutex_;
  std::map<std::string, std::unique_ptr<std::atomic<std::int64_t>>, std::less<>> map_;
};

LastIssuedMap& LastIssued() {
  static LastIssuedMap map;
  return map;
}

std::int64_t NowUnixMilliseconds() { return UtcTicks::ToUnixMilliseconds(UtcTicks::Now()); }

std::int64_t GetNextUnixMilliseconds(std::int64_t last) {
  std::int64_t now = NowUnixMilliseconds();
  if (now > last) return now;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    now = NowUnixMilliseconds();
    if (now > last) return now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The clock stepped back or a future id exists: run ahead of the clock instead of waiting.
    if (waited.count() > 1000) return last + 1 + waited.count();
    std::this_thread::yield();
  }
}

int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The largest id timestamp among the space's snapshot folders; 0 when there is none or the
// folder cannot be read.
std::int64_t LargestSnapshotMilliseconds(const std::string& workspaceRoot,
                                         const std::string& spaceName) {
  if (!KovraSpaceNameRules::IsValid(spaceName)) return 0;
  std::int64_t largest = 0;
  try {
    const std::string folder = KovraPaths::GetSnapshotsSpacePath(workspaceRoot, spaceName);
    UniqueDir dir = UniqueDir::Open(folder);
    if (!dir.IsOpen()) return 0;
    while (const dirent* entry = dir.Next()) {
      const auto milliseconds =
          KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(entry->d_name);
      if (milliseconds && *milliseconds > largest) largest = *milliseconds;
    }
  } catch (const std::exception&) {
    return 0;
  }
  return largest;
}

}  // namespace

std::string KovraSnapshotIdGenerator::CreateForWorkspace(std::string_view workspaceRoot,
                                                         std::string_view spaceName) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("workspaceRoot must not be null or empty.", "workspaceRoot");
  }
  if (AsciiText::IsBlank(spaceName)) {
    throw ArgumentError("spaceName must not be null or empty.", "spaceName");
  }
  const std::string fullRoot = KovraPaths::NormalizeRoot(workspaceRoot);
  const std::string space(spaceName);
  const std::string key = fullRoot + "|" + space;
  return CreateForKey(key, [&] {
    if (LastIssued().Contains(key)) return;
    SeedKey(key, LargestSnapshotMilliseconds(fullRoot, space));
  });
}

std::string KovraSnapshotIdGenerator::CreateForKey(const std::string& key,
                                                   const std::function<void()>& seed) {
  if (seed) seed();
  auto& last = LastIssued().GetOrAdd(key, 0);
  std::int64_t previous = last.load();
  std::int64_t next = 0;
  do {
    next = GetNextUnixMilliseconds(previous);
  } while (!last.compare_exchange_weak(previous, next));
  return FormatId(next);
}

void KovraSnapshotIdGenerator::SeedKey(const std::string& key, std::int64_t lastUnixMilliseconds) {
  LastIssued().GetOrAdd(key, lastUnixMilliseconds);
}

std::optional<std::int64_t> KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(
    std::string_view name) {
  if (name.size() < 19 || name[8] != 'T' || name[18] != 'Z') return std::nullopt;
  UtcDateTime time;
  time.year = Digits(name, 0, 4);
  time.month = Digits(name, 4, 2);
  time.day = Digits(name, 6, 2);
  time.hour = Digits(name, 9, 2);
  time.minute = Digits(name, 11, 2);
  time.second = Digits(name, 13, 2);
  const int milliseconds = Digits(name, 15, 3);
  if (time.year < 0 || time.month < 0 || time.day < 0 || time.hour < 0 || time.minute < 0 ||
      time.second < 0 || milliseconds < 0) {
    return std::nullopt;
  }
  time.fractionTicks = milliseconds * UtcTicks::kTicksPerMillisecond;
  try {
    return UtcTicks::ToUnixMilliseconds(UtcTicks::FromDateTime(time));
  } catch (const ArgumentOutOfRangeError&) {
    return std::nullopt;
  }
}

std::string KovraSnapshotIdGenerator::FormatId(std::int64_t unixMilliseconds) {
  const UtcDateTime time = UtcTicks::ToDateTime(UtcTicks::FromUnixMilliseconds(unixMilliseconds));
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}Z_{}", time.year, time.month, time.day,
                     time.hour, time.minute, time.second,
                     time.fractionTicks / UtcTicks::kTicksPerMillisecond,
                     KovraUuid::NewV7(unixMilliseconds));
}

}  // namespace kovra
