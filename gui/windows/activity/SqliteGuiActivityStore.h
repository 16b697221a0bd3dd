#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gui/windows/activity/GuiActivityStatus.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

// The desktop program's read-only view of .kovra/activity/activity.db. Every call opens its own
// SQLITE_OPEN_READONLY connection with a 250 ms busy timeout and closes it before returning, so
// the program never holds the log open while kovra appends to it; a log locked for longer reads
// as Busy. Problems become states and messages, never errors. Keeps a reference to the path
// service, which must outlive it. Stateless; any thread.
class SqliteGuiActivityStore {
 public:
  explicit SqliteGuiActivityStore(const KovraGuiPathService& paths) : paths_(paths) {}

  GuiActivityStatus LoadStatus(std::string_view workspace) const;
  // Entries newest first (started time, then id, descending), from `skip` on, at most `limit`.
  // Throws ArgumentOutOfRangeError "skip must be >= 0." ("skip") before anything else; empty
  // for a limit not above 0, no database, a schema other than version 1 or any read failure.
  std::vector<GuiActivityEntry> ListEntries(std::string_view workspace, int skip, int limit) const;

  // The id without "-", cut to `n` characters; "" when n < 1 or the id is empty.
  static std::string ShortId(std::string_view id, int n);

 private:
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
