#pragma once

#include <optional>
#include <string>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// Keeps one idle read-only connection to a manifest database for as long as it lives, so that
// the connections a command opens one after another find the database's shared index in place.
// A process that opens a database in WAL mode while no connection of its own is open to it has
// SQLite reset that index and rebuild it from the log, which a comparison with the working
// folder had it do five times. The connection holds no transaction, so no writer and no
// checkpoint waits for it. Where the database is missing or cannot be read, it holds nothing and
// leaves saying so to the readers that follow.
class ManifestDbKeepAlive {
 public:
  explicit ManifestDbKeepAlive(const std::string& dbPath) noexcept;

 private:
  std::optional<SqliteConnection> connection_;
};

}  // namespace kovra
