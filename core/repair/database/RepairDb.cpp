/*
 * Ties a workspace root to its repair database path and a connection mode, and opens configured
 * connections from the two. The constructor does the checks, so Open can rely on a settled path
 * and mode and only has to set up the new connection.
 */
#include "core/repair/database/RepairDb.h"

#include <sys/stat.h>

#include "core/common/Cancellation.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/repair/database/RepairDbSchema.h"
#include "core/repair/stores/RepairLayout.h"

namespace kovra {
namespace {

// Other readers (the desktop program) may hold the file for a moment; a writer waits for them.
constexpr int kBusyTimeoutMilliseconds = 5000;

}  // namespace

RepairDb::RepairDb(std::string_view workspaceRoot, RepairDbOpenMode mode) {
  RepairLayout::ValidateWorkspaceRoot(workspaceRoot);
  dbPath_ = KovraPaths::GetRepairDbPath(workspaceRoot);
  switch (mode) {
    case RepairDbOpenMode::CreateReadWrite:
      connectionMode_ = SqliteConnection::Mode::ReadWriteCreate;
      break;
    case RepairDbOpenMode::ExistingReadWrite:
      connectionMode_ = SqliteConnection::Mode::ReadWrite;
      RepairDbSchema::RequireCurrentExisting(dbPath_);
      break;
    case RepairDbOpenMode::ExistingReadOnly:
      connectionMode_ = SqliteConnection::Mode::ReadOnly;
      RepairDbSchema::RequireCurrentExisting(dbPath_);
      break;
    // Reached only by a value cast into the enum from outside its three members.
    default:
      throw ArgumentOutOfRangeError(
          "Repair DB open mode " + std::to_string(static_cast<int>(mode)) + " is not known.",
          "openMode");
  }
}

bool RepairDb::Exists(std::string_view workspaceRoot) {
  RepairLayout::ValidateWorkspaceRoot(workspaceRoot);
  // Any failure of stat counts as absent, and the schema is not looked at.
  struct stat info {};
  return ::stat(KovraPaths::GetRepairDbPath(workspaceRoot).c_str(), &info) == 0;
}

SqliteConnection RepairDb::Open(std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  SqliteConnection connection(dbPath_, connectionMode_);
  connection.SetBusyTimeout(kBusyTimeoutMilliseconds);
  // SQLite keeps this setting per connection, so it must be repeated on each one; without it,
  // foreign keys and their cascades may not be enforced.
  connection.Execute("PRAGMA foreign_keys=ON;");
  return connection;
}

std::string RepairDb::ToDbTime(std::int64_t utcTicks) {
  return UtcTicks::FormatRoundTrip(utcTicks);
}

}  // namespace kovra
