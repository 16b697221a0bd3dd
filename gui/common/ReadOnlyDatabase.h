#pragma once

#include <string>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra::gui {

// Opens a repository's SQLite file for one of the desktop program's reads. The files are in WAL
// mode, where a reader can meet a lock held for a moment: another connection rebuilding the
// shared WAL index (the first to open the file after the last one closed, often a sibling read
// of this program), or kovra checkpointing as it closes. Raw SQLite fails at once with "database
// is locked" then, so every connection opened here waits up to `busyTimeoutMs` before the caller
// treats the file as unreadable. Any thread; the connection belongs to the caller.
class ReadOnlyDatabase {
 public:
  // What kovra's own connections to its databases wait; a read that gives up shows nothing.
  static constexpr int kRepositoryBusyTimeoutMs = 5000;

  // Throws SqliteError when SQLite cannot open the file.
  static SqliteConnection Open(const std::string& path,
                               int busyTimeoutMs = kRepositoryBusyTimeoutMs);
};

}  // namespace kovra::gui
