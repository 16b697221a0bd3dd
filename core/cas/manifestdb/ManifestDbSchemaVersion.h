#pragma once

namespace kovra {

class SqliteConnection;

// The one test every opener of manifest.db runs before it reads or changes anything: the
// database's recorded schema_version must be the one this build knows. A database written by a
// newer program may mean something else by the same tables, so reading it would show wrong
// history and writing it could destroy it; it is refused and not a byte of it changes (the test
// only reads, before any pragma that rewrites the header). A file without a meta table is new, or
// of a layout older than the table, and passes.
class ManifestDbSchemaVersion {
 public:
  // Throws UnsupportedSchemaError naming the file when the meta table exists but records no
  // schema_version, a value that is not text, or any version but ManifestDbSchema::kSchemaVersion
  // (surrounding white space and one sign allowed); SqliteError when the file cannot be read
  // (for example "file is not a database").
  static void RequireSupported(SqliteConnection& connection);
};

}  // namespace kovra
