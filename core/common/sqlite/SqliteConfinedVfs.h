#pragma once

#include <string_view>

namespace kovra {

// The file-system layer SqliteConnection opens every database below a repository folder with:
// the system's own, with two changes.
//
// Names. Such a database is opened as "/proc/self/fd/<n>/<name>", n being its folder reached
// without following links (RepositoryFolders). The system's layer would resolve that name back to
// the folder's path, which a link planted since could redirect; this one keeps it as given, so
// the database and the "-wal", "-shm" and "-journal" files SQLite makes beside it are reached
// through the open folder alone.
//
// The WAL index. SQLite maps the "-shm" file into memory and grows it by writing one byte into
// each 4 KiB page, so on a file system with smaller blocks the rest of each page stays a hole; a
// store into a hole on a full disk kills the process with SIGBUS. Before a region of the index is
// used, this layer allocates it whole (fallocate): when the disk has no room, a writing
// connection gets SQLITE_FULL, and a read-only connection whose index cannot be set up reads the
// log into its own memory instead, as SQLite does for an index it may not write. Where the file
// system cannot allocate ahead, SQLite's own growing stands.
//
// Registered once, process-wide; thread-safe as the system's layer is.
class SqliteConfinedVfs {
 public:
  // The name to pass to sqlite3_open_v2, registering the layer on first use.
  static const char* Name();
  // The prefix of the names of databases reached through their folder's descriptor.
  static constexpr std::string_view kFolderDescriptorPrefix = "/proc/self/fd/";
};

}  // namespace kovra
