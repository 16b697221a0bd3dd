#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/cas/filemeta/FileMetaCacheEntry.h"

namespace kovra {

// Lets test failures show entries as text.
inline void PrintTo(const FileMetaCacheEntry& entry, std::ostream* out) { *out << entry.ToString(); }

}  // namespace kovra

namespace kovra::test {

// A 64-digit upper-case hexadecimal hash that differs for every seed.
inline std::string HashText(std::uint64_t seed) {
  return fmt::format("{:016X}{:016X}{:016X}{:016X}", seed, seed * 31 + 7, ~seed, seed ^ 0xABCDEFu);
}

// A valid entry: chunks of at most 1,000 bytes that cover `length` from offset 0.
inline FileMetaCacheEntry MakeEntry(const std::string& path, std::int64_t length,
                                    std::int64_t ticks = 638'765'000'000'000'123,
                                    std::uint64_t seed = 1) {
  FileMetaCacheEntry entry{path, length, ticks, HashText(seed), {}};
  for (std::int64_t offset = 0; offset < length; offset += 1000) {
    const auto size = static_cast<std::int32_t>(std::min<std::int64_t>(1000, length - offset));
    entry.chunks.push_back({HashText(seed * 1000 + static_cast<std::uint64_t>(offset)), offset, size});
  }
  return entry;
}

inline std::vector<std::string> NumberedPaths(std::size_t count, const std::string& prefix = "dir/f") {
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) paths.push_back(fmt::format("{}{:05}.txt", prefix, i));
  return paths;
}

}  // namespace kovra::test
