#pragma once

#include <string>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// The read-only connections a verification opens on manifest.db: query_only, foreign keys on, a
// 5000 ms busy timeout, temporary storage in memory, and a page cache of kCacheKib. The file is
// not mapped into memory: every connection of the reference-check pool would map it anew, and
// the pages each mapping touched count once per mapping in the process's memory, so a pool of 8
// on a 60 MB manifest.db held over 500 MB. Read through the kernel's page cache instead, a
// verification holds the same few megabytes on any repository, at one pread per page not in a
// connection's cache. SqliteError when the file cannot be opened.
class VerifyConnection {
 public:
  static constexpr int kCacheKib = 2048;

  static SqliteConnection Open(const std::string& manifestDbPath);
};

}  // namespace kovra
