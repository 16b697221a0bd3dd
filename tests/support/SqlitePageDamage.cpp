#include "support/RandomBytes.h"
#include "support/SqlitePageDamage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kovra::test {

std::int64_t WriteGarbageIntoMiddlePage(const std::filesystem::path& db, unsigned seed) {
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal")) << db;
  std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
  EXPECT_TRUE(file.is_open()) << db;
  unsigned char sizeBytes[2] = {};
  file.seekg(16);
  file.read(reinterpret_cast<char*>(sizeBytes), 2);
  // The header stores 65536 as 1.
  std::int64_t pageSize = (sizeBytes[0] << 8) | sizeBytes[1];
  if (pageSize == 1) pageSize = 65536;
  const auto pages = static_cast<std::int64_t>(std::filesystem::file_size(db)) / pageSize;
  EXPECT_GE(pages, 3) << db;
  const std::int64_t page = pages / 2 + 1;
  const std::string garbage = RandomBytes(static_cast<std::size_t>(pageSize), seed);
  file.seekp((page - 1) * pageSize);
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  file.close();
  EXPECT_FALSE(file.fail()) << db;
  return page;
}

}  // namespace kovra::test
