#pragma once

#include <cstdint>
#include <filesystem>

namespace kovra::test {

// Overwrites the middle page of the SQLite file `db` (never the first, which holds the header and
// the schema) with random bytes from `seed`, so the file still opens and its schema reads while
// queries that pass through that page fail with "database disk image is malformed". The file
// must have no write-ahead log left beside it and at least three pages. Returns the page's
// 1-based number.
std::int64_t WriteGarbageIntoMiddlePage(const std::filesystem::path& db, unsigned seed = 17);

}  // namespace kovra::test
