#pragma once

#include <optional>
#include <string>

namespace kovra {

class SqliteConnection;
class SqliteError;

// The file R/store/filemeta.db as a whole: the schema test every opener runs, and what happens to
// a file that is not a readable cache. The cache records no version of its own (this program never
// sets SQLite's user_version), so a non-zero user_version marks a cache written by a newer kovra.
// Stateless; callers hold the repository lock, so no other process uses the file meanwhile.
class FileMetaCacheDbFile {
 public:
  // Throws UnsupportedSchemaError naming the file when its user_version is not 0; the test only
  // reads. SqliteError when the file cannot be read.
  static void RequireSupported(SqliteConnection& connection);

  // A cache that cannot be opened or read as a database ("file is not a database", a damaged
  // header or schema, a link or special file in its place, a file this user may not read) costs
  // only re-hashing: it is renamed, never deleted, to "<path>.bad" (or "<path>.bad.2", ... when
  // that exists) together with its "-wal" and "-shm" files, so that the next opening starts an
  // empty cache. Returns the warning
  // to show once, or no result when the file is missing or readable. A cache of an unknown newer
  // schema counts as readable and stays where it is, untouched (its opener refuses it). Never
  // throws: when the file cannot be moved, it stays and its opener reports the failure.
  static std::optional<std::string> MoveAsideIfDamaged(const std::string& path) noexcept;

  // Renames the file at `path` with its "-wal" and "-shm" files as MoveAsideIfDamaged does, for
  // damage its caller found. Returns the name it now has, or no result when it could not be
  // moved (it then stays). Never throws. No connection to the file may be open.
  static std::optional<std::string> MoveAside(const std::string& path) noexcept;

  // True for the failures that say the file's bytes are damaged (SQLite finds a page malformed,
  // or the file is not a database). Busy, permission and I/O failures are not damage: they must
  // not cost the user the cache.
  static bool IsDamage(const SqliteError& error) noexcept;
};

}  // namespace kovra
