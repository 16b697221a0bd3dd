#include "core/cas/MadeChunkFolders.h"

#include <algorithm>

namespace kovra {

void MadeChunkFolders::Note(std::string_view id, const std::string& folderPath,
                            const std::vector<std::string>& made) noexcept {
  const auto slash = folderPath.rfind('/');
  if (slash == std::string::npos) return;
  const std::string_view parentPath = std::string_view(folderPath).substr(0, slash);
  const auto set = [](auto& bits, std::optional<std::uint32_t> index) {
    if (index) bits[*index / 64].fetch_or(std::uint64_t{1} << (*index % 64));
  };
  if (std::find(made.begin(), made.end(), parentPath) != made.end()) set(first_, IndexOf(id, 2));
  if (std::find(made.begin(), made.end(), folderPath) != made.end()) set(second_, IndexOf(id, 4));
}

bool MadeChunkFolders::MadeSecond(std::string_view id) const noexcept {
  return Test(second_, IndexOf(id, 4));
}

bool MadeChunkFolders::MadeFirstOnly(std::string_view id) const noexcept {
  return Test(first_, IndexOf(id, 2)) && !MadeSecond(id);
}

std::optional<std::uint32_t> MadeChunkFolders::IndexOf(std::string_view id,
                                                       std::size_t digits) noexcept {
  if (id.size() < 4) return std::nullopt;
  std::uint32_t index = 0;
  for (const char c : id.substr(0, digits)) {
    std::uint32_t value = 0;
    if (c >= '0' && c <= '9') {
      value = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    index = index * 16 + value;
  }
  return index;
}

template <std::size_t Words>
bool MadeChunkFolders::Test(const std::array<std::atomic<std::uint64_t>, Words>& bits,
                            std::optional<std::uint32_t> index) noexcept {
  return index && (bits[*index / 64].load() >> (*index % 64) & 1) != 0;
}

}  // namespace kovra
