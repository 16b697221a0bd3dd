#pragma once

#include <cstdint>
#include <filesystem>

namespace kovra::test {

// Where the first hole of the file at `path` begins (SEEK_HOLE): its length when it has none, or
// when its file system keeps no holes.
std::int64_t FirstHoleOf(const std::filesystem::path& path);

// Whether files made in `folder` keep a hole of one 4096-byte block as a hole, so that where a
// writer left holes can be read back at that block's grain.
bool KeepsHolesOf4096Bytes(const std::filesystem::path& folder);

}  // namespace kovra::test
