#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/GuiManifestRows.h"

namespace kovra::gui {

// The desktop program's read-only view of manifest.db: a space's complete snapshots, one
// snapshot's overview and root tree, one tree payload. Every call opens its own connection with
// SQLITE_OPEN_READONLY (the file is never created or written) and closes it before returning; a
// lock another connection holds is waited for up to 5 s, as kovra's own readers do. Database
// problems are reported by ReadSnapshotsLite alone; elsewhere a blank workspace, a missing file, a missing table or column, a
// NULL where a value is expected, a file still locked after the wait or damaged all give the
// empty list or no result. Keeps a reference to the path service, which must outlive it.
// Stateless; any thread.
class SqliteGuiManifestStore {
 public:
  explicit SqliteGuiManifestStore(const KovraGuiPathService& paths) : paths_(paths) {}

  // Complete snapshots (status 1) of the space ("main" when blank, else trimmed), newest id
  // first, at most `limit`. Throws ArgumentOutOfRangeError "limit must be > 0." ("limit") for a
  // limit not above 0, but only when the database file exists.
  std::vector<GuiSnapshotLiteRow> ListSnapshotsLite(std::string_view workspace,
                                                    std::string_view space,
                                                    std::optional<int> limit) const;
  // As ListSnapshotsLite, but a database that exists and cannot be read is reported: SqliteError
  // (damaged, not a database, locked past the wait, a table or column missing) or
  // InvalidDataError (a NULL where a value is expected). A missing file, no snapshot saved yet,
  // still gives the empty list.
  std::vector<GuiSnapshotLiteRow> ReadSnapshotsLite(std::string_view workspace,
                                                    std::string_view space,
                                                    std::optional<int> limit) const;
  // The complete snapshot with this seq; none for seq <= 0.
  std::optional<GuiSnapshotOverviewRow> TryGetSnapshotOverview(std::string_view workspace,
                                                               std::int64_t seq) const;
  // As the overview, but none also when the root tree hash is NULL or blank.
  std::optional<GuiSnapshotTreeRootRow> TryGetSnapshotTreeRoot(std::string_view workspace,
                                                               std::int64_t seq) const;
  // The stored payload of a tree (hash compared exactly); zero bytes for a tree whose payload
  // lives in the tree store, which the desktop program never opens.
  std::optional<std::vector<std::uint8_t>> TryGetTreePayload(std::string_view workspace,
                                                             std::string_view treeHash) const;

 private:
  // The database path for a non-blank trimmed workspace whose manifest.db exists.
  std::optional<std::string> FindDatabase(std::string_view workspace) const;

  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
