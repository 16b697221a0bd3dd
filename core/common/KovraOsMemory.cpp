#include "core/common/KovraOsMemory.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/common/AsciiText.h"

namespace kovra {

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

}  // namespace kovra
