#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cas/manifestdb/ManifestDbSelection.h"

namespace kovra {

// How a ManifestDbSelection limits a snapshot: in memory while walking trees (SelectionMatches,
// ShouldTraverseDir) and as SQL over the per-file tables of older databases (BuildSelectPathsSql,
// BuildWhereClause). Pure functions of their arguments; safe from any thread.
//
// Paths are logical paths ("/"-separated, no leading "/", the root is ""). An empty selection
// selects everything. Case-insensitive matching folds ASCII letters only.
class ManifestDbSelectionFilter {
 public:
  // A statement text and the named text parameters it uses, in order of appearance. The caller
  // binds "$seq" itself.
  struct BuiltSql {
    std::string Text;
    std::vector<std::pair<std::string, std::string>> Parameters;
  };

  // Whether the entry at `path` is selected: a file by a selected file path; any entry by being
  // at or below a selected directory.
  static bool SelectionMatches(std::string_view path, const ManifestDbSelection& selection,
                               bool caseSensitive, bool isDirectory);
  // Whether the directory at `dirPath` is selected itself, lies below a selected directory, or
  // holds a selected path, and so must be entered.
  static bool ShouldTraverseDir(std::string_view dirPath, const ManifestDbSelection& selection,
                                bool caseSensitive);

  // "SELECT path[, extraColumns] FROM <table> WHERE seq = $seq<condition> ORDER BY <key>;".
  // `table` and `extraColumns` are fixed names of the caller, never user text; selected paths
  // only ever travel as bound parameters.
  static BuiltSql BuildSelectPathsSql(std::string_view table, bool usePathKey,
                                      const ManifestDbSelection& selection, bool ignoreCase,
                                      std::string_view extraColumns = {});
  // The condition (" AND (...)", or "" for an empty selection) and the parameters it adds. A
  // selected directory matches itself and every path that continues it with "/"; "%", "_" and
  // "\" in a selected path are escaped, so they match only themselves.
  static std::pair<std::string, std::vector<std::pair<std::string, std::string>>> BuildWhereClause(
      bool usePathKey, const ManifestDbSelection& selection, bool ignoreCase);
};

}  // namespace kovra
