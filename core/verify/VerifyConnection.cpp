#include "core/verify/VerifyConnection.h"

#include <fmt/format.h>

namespace kovra {

SqliteConnection VerifyConnection::Open(const std::string& manifestDbPath) {
  SqliteConnection connection(manifestDbPath, SqliteConnection::Mode::ReadOnly);
  // A negative cache_size is in KiB: -2048 means 2 MiB.
  connection.Execute(fmt::format(
      "PRAGMA query_only=ON; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000; "
      "PRAGMA temp_store=MEMORY; PRAGMA mmap_size=0; PRAGMA cache_size=-{};",
      kCacheKib));
  return connection;
}

}  // namespace kovra
