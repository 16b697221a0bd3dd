#include "core/common/KovraOsMemory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/common/AsciiText.h"

namespace kovra {
namespace {

// Control-group figures at or above this count as no limit (a version-1 group without a limit
// reports the largest page-aligned 64-bit value).
constexpr std::int64_t kNoLimitFloor = std::int64_t{1} << 62;

std::optional<std::int64_t> ParseCount(std::string_view text) {
  text = AsciiText::Trim(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The count on the first line of the file; none when it cannot be read or holds no count ("max").
std::optional<std::int64_t> ReadCount(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return ParseCount(line);
}

// The whole file, empty when it cannot be read. The memory is probed while a comparison's
// workers open files by the thousand, and each open and close of a file here waits on the same
// descriptor table: every file is read once per probe, and only when its figures are needed.
std::string WholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first word after `label` on the first line of `text` that starts with it.
std::optional<std::string> WordAfter(std::string_view text, std::string_view label) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!AsciiText::StartsWith(line, label)) continue;
    std::istringstream pieces{std::string(line.substr(label.size()))};
    std::string word;
    if (!(pieces >> word)) return std::nullopt;
    return word;
  }
  return std::nullopt;
}

// The soft limit of one "Max …" row of /proc/self/limits in bytes; none when unlimited or unread.
std::optional<std::int64_t> SoftLimit(std::string_view limits, std::string_view name) {
  const auto soft = WordAfter(limits, name);
  return soft ? ParseCount(*soft) : std::nullopt;
}

// A "<label> <n> kB" line of /proc/self/status in bytes.
std::optional<std::int64_t> StatusBytes(std::string_view status, std::string_view label) {
  const auto word = WordAfter(status, label);
  const auto kibibytes = word ? ParseCount(*word) : std::nullopt;
  if (!kibibytes || *kibibytes > std::numeric_limits<std::int64_t>::max() / 1024) return std::nullopt;
  return *kibibytes * 1024;
}

// What a limit leaves free of what is used; a reached limit leaves 1 byte, so the caller still
// reads "little" rather than "cannot be told".
std::int64_t Headroom(std::int64_t limit, std::int64_t used) {
  return limit > used ? limit - used : 1;
}

// The free room under the memory limits of the process's control group and every group above
// it, for the unified hierarchy ("0::<path>") and the version-1 memory controller.
std::vector<std::int64_t> CgroupHeadrooms(const KovraOsMemory::ProcessSources& sources) {
  std::vector<std::int64_t> rooms;
  std::ifstream in(sources.SelfCgroup);
  std::string line;
  while (std::getline(in, line)) {
    std::string folder;
    std::string limitFile;
    std::string usageFile;
    if (AsciiText::StartsWith(line, "0::/")) {
      folder = sources.CgroupRoot + line.substr(3);
      limitFile = "memory.max";
      usageFile = "memory.current";
    } else if (const auto at = line.find(":memory:/"); at != std::string::npos) {
      folder = sources.CgroupRoot + "/memory" + line.substr(at + 8);
      limitFile = "memory.limit_in_bytes";
      usageFile = "memory.usage_in_bytes";
    } else {
      continue;
    }
    while (true) {
      if (const auto limitBytes = ReadCount(folder + "/" + limitFile);
          limitBytes && *limitBytes < kNoLimitFloor) {
        if (const auto usedBytes = ReadCount(folder + "/" + usageFile)) {
          rooms.push_back(Headroom(*limitBytes, *usedBytes));
        }
      }
      const auto slash = folder.rfind('/');
      if (folder.size() <= sources.CgroupRoot.size() + 1 || slash == std::string::npos ||
          slash < sources.CgroupRoot.size()) {
        break;
      }
      folder.resize(slash);
    }
  }
  return rooms;
}

}  // namespace

std::int64_t KovraOsMemory::TryGetAvailableMemoryBytesBestEffort() {
  return TryGetAvailableMemoryBytesFrom("/proc/meminfo");
}

std::int64_t KovraOsMemory::TryGetAvailableMemoryBytesFrom(const std::string& meminfoPath) {
  try {
    std::ifstream in(meminfoPath);
    if (!in) return 0;
    std::string line;
    while (std::getline(in, line)) {
      if (!AsciiText::StartsWith(line, "MemAvailable:")) continue;
      std::istringstream pieces(line);
      std::string label;
      std::string value;
      if (!(pieces >> label >> value)) return 0;
      std::string_view number = value;
      if (!number.empty() && number.front() == '+') number.remove_prefix(1);
      std::int64_t kibibytes = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), kibibytes);
      if (error != std::errc() || end != number.data() + number.size()) return 0;
      if (kibibytes <= 0 || kibibytes > std::numeric_limits<std::int64_t>::max() / 1024) return 0;
      return kibibytes * 1024;
    }
  } catch (const std::exception&) {
    // Best effort: an unreadable file means the amount cannot be told.
  }
  return 0;
}

std::int64_t KovraOsMemory::TryGetAvailableMemoryBytesForThisProcess() {
  return TryGetAvailableMemoryBytesForProcess(ProcessSources{});
}

std::int64_t KovraOsMemory::TryGetAvailableMemoryBytesForProcess(const ProcessSources& sources) {
  try {
    std::int64_t available = TryGetAvailableMemoryBytesFrom(sources.Meminfo);
    const auto lower = [&available](std::int64_t room) {
      available = available <= 0 ? room : std::min(available, room);
    };
    const std::string limits = WholeFile(sources.SelfLimits);
    const auto addressLimit = SoftLimit(limits, "Max address space");
    const auto dataLimit = SoftLimit(limits, "Max data size");
    if (addressLimit || dataLimit) {
      const std::string status = WholeFile(sources.SelfStatus);
      const auto addressUsed = StatusBytes(status, "VmSize:");
      if (addressLimit && addressUsed) lower(Headroom(*addressLimit, *addressUsed));
      const auto dataUsed = StatusBytes(status, "VmData:");
      if (dataLimit && dataUsed) lower(Headroom(*dataLimit, *dataUsed));
    }
    for (const std::int64_t room : CgroupHeadrooms(sources)) lower(room);
    return available;
  } catch (const std::exception&) {
    // Best effort: what cannot be read is not a limit.
    return TryGetAvailableMemoryBytesFrom(sources.Meminfo);
  }
}

}  // namespace kovra
