#pragma once

#include <string>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// The read-only connections a verification opens on manifest.db: query_only, foreign keys on, a
// 5000 ms busy timeout, temporary storage in memory, and the file mapped into memory (up to
// kMapBytes) so that reading every page of the checks costs no system call per page. The
// repository lock keeps writers away while verify runs, so the mapped file does not shrink
// under it. SqliteError when the file cannot be opened.
class VerifyConnection {
 public:
  static constexpr long long kMapBytes = 256LL * 1024 * 1024;

  static SqliteConnection Open(const std::string& manifestDbPath);
};

}  // namespace kovra
