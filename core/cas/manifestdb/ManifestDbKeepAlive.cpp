#include "core/cas/manifestdb/ManifestDbKeepAlive.h"

#include "core/common/fs/DurableFiles.h"

namespace kovra {

ManifestDbKeepAlive::ManifestDbKeepAlive(const std::string& dbPath) noexcept {
  try {
    if (!DurableFiles::Exists(dbPath)) return;
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadOnly);
    // The index is set up by the first read; reading the schema's version ends that read at once.
    connection.Execute("PRAGMA schema_version;");
    connection_.emplace(std::move(connection));
  } catch (...) {
    // Only a start made slower: the readers that follow open the database themselves and report
    // what stands in their way.
  }
}

}  // namespace kovra
