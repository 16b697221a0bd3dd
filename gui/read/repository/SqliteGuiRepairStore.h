#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/GuiRepairSetRow.h"

namespace kovra::gui {

// The desktop program's read-only view of repair.db: which spaces have repair data and which
// sets one space holds. Every call opens its own SQLITE_OPEN_READONLY connection (the file is
// never created or written), waits up to 5 s for a lock another connection holds, as kovra's own
// connections do, and closes it before returning. Never reports an error: a blank workspace, no
// repair.db, a missing table, a NULL where a value is expected, a file still locked after the
// wait or damaged all give an empty list. Keeps a reference to the path service, which must
// outlive it. Stateless; any thread.
class SqliteGuiRepairStore {
 public:
  explicit SqliteGuiRepairStore(const KovraGuiPathService& paths) : paths_(paths) {}

  // Distinct non-blank space names, in the database's ascending text order.
  std::vector<std::string> ListSpaces(std::string_view workspace) const;
  // The sets of the space ("main" when blank, else trimmed; compared exactly), newest snapshot
  // id first, the sets of one snapshot by ascending id.
  std::vector<GuiRepairSetRow> ListRepairSets(std::string_view workspace,
                                              std::string_view space) const;

 private:
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
