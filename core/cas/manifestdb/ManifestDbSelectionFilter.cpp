/*
 * Applies a path selection in two ways: by testing paths one at a time during a tree walk, and by
 * building a SQL condition with its parameters. In a walk, ShouldTraverseDir decides whether to
 * enter a directory and SelectionMatches whether an entry counts, so a directory can be entered
 * without being selected. For SQL, BuildSelectPathsSql wraps the condition from BuildWhereClause
 * in a whole statement. Only the SQL side normalises the selected paths; the walking side compares
 * them as given.
 */
#include "core/cas/manifestdb/ManifestDbSelectionFilter.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/common/AsciiText.h"

namespace kovra {
namespace {

bool PathEquals(std::string_view a, std::string_view b, bool caseSensitive) {
  return caseSensitive ? a == b : AsciiText::EqualsIgnoreCase(a, b);
}

bool PathStartsWith(std::string_view text, std::string_view prefix, bool caseSensitive) {
  return text.size() >= prefix.size() &&
         PathEquals(text.substr(0, prefix.size()), prefix, caseSensitive);
}

// `path` is `dir` itself or lies below it.
bool IsAtOrUnder(std::string_view path, std::string_view dir, bool caseSensitive) {
  if (!PathStartsWith(path, dir, caseSensitive)) return false;
  // The slash test keeps "src2/a" from counting as under "src". Equal lengths are tested first, so
  // the index stays inside path.
  return path.size() == dir.size() || path[dir.size()] == '/';
}

// The static empty list gives an absent one something to refer to; otherwise the reference points
// into the selection and must not outlive it.
const std::vector<std::string>& OrEmpty(const std::optional<std::vector<std::string>>& list) {
  static const std::vector<std::string> empty;
  return list ? *list : empty;
}

// The bound value turned into a LIKE pattern that matches it literally.
std::string LiteralLikePattern(std::string_view parameter) {
  // Backslashes are doubled first, or the ones added for "%" and "_" would be doubled too. The
  // parameter is a name such as $dp0; if it is bound to "a_b", SQLite builds the pattern "a\_b/%".
  return fmt::format(
      "replace(replace(replace({}, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '/%' ESCAPE '\\'",
      parameter);
}

}  // namespace

bool ManifestDbSelectionFilter::SelectionMatches(std::string_view path,
                                                 const ManifestDbSelection& selection,
                                                 bool caseSensitive, bool isDirectory) {
  if (selection.IsEmpty()) return true;
  // A selected file path stands for a file only, so a directory with the same path does not match
  // through it.
  if (!isDirectory) {
    for (const auto& file : OrEmpty(selection.Files)) {
      if (PathEquals(path, file, caseSensitive)) return true;
    }
  }
  for (const auto& dir : OrEmpty(selection.Dirs)) {
    if (IsAtOrUnder(path, dir, caseSensitive)) return true;
  }
  return false;
}

bool ManifestDbSelectionFilter::ShouldTraverseDir(std::string_view dirPath,
                                                  const ManifestDbSelection& selection,
                                                  bool caseSensitive) {
  // The root is let through here because its prefix below would be "/", which no logical path
  // starts with.
  if (selection.IsEmpty() || dirPath.empty()) return true;
  const std::string withSlash = std::string(dirPath) + "/";
  for (const auto& dir : OrEmpty(selection.Dirs)) {
    if (dir.empty()) return true;
    if (IsAtOrUnder(dirPath, dir, caseSensitive)) return true;
    // Lets the walk pass through parents: for the selected "a/b/c", directory "a" is entered
    // because the selection starts with "a/", although SelectionMatches rejects "a" itself.
    if (PathStartsWith(dir, withSlash, caseSensitive)) return true;
  }
  for (const auto& file : OrEmpty(selection.Files)) {
    if (PathStartsWith(file, withSlash, caseSensitive)) return true;
  }
  return false;
}

std::pair<std::string, std::vector<std::pair<std::string, std::string>>>
ManifestDbSelectionFilter::BuildWhereClause(bool usePathKey, const ManifestDbSelection& selection,
                                            bool ignoreCase) {
  std::vector<std::pair<std::string, std::string>> parameters;
  if (selection.IsEmpty()) return {std::string(), std::move(parameters)};

  const std::string column =
      usePathKey ? "path_key" : (ignoreCase ? "path COLLATE NOCASE" : "path");
  // With path_key and ignoreCase the value is upper-cased and the column gets no NOCASE, so rows
  // match only where path_key is stored in upper case.
  const auto value = [&](const std::string& path) {
    std::string cleaned = ManifestDbPath::NormalizeRelPath(path);
    return usePathKey && ignoreCase ? AsciiText::ToUpper(cleaned) : cleaned;
  };

  // The outer parentheses hold the ORs together. Without them, "seq = $seq AND x OR y" would also
  // return rows of other snapshots that match y.
  std::string condition = " AND (";
  const auto& files = OrEmpty(selection.Files);
  if (!files.empty()) {
    condition += column + " IN (";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = fmt::format("$fp{}", i);
      if (i > 0) condition += ", ";
      condition += name;
      parameters.emplace_back(name, value(files[i]));
    }
    condition += ")";
  }
  const auto& dirs = OrEmpty(selection.Dirs);
  if (!dirs.empty()) {
    if (!files.empty()) condition += " OR ";
    condition += "(";
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      const std::string name = fmt::format("$dp{}", i);
      if (i > 0) condition += " OR ";
      // The name appears twice in the text but is added once, as SQLite gives every use of a named
      // parameter the same value.
      condition += fmt::format("{0} = {1} OR {0} LIKE {2}", column, name, LiteralLikePattern(name));
      parameters.emplace_back(name, value(dirs[i]));
    }
    condition += ")";
  }
  condition += ")";
  return {std::move(condition), std::move(parameters)};
}

ManifestDbSelectionFilter::BuiltSql ManifestDbSelectionFilter::BuildSelectPathsSql(
    std::string_view table, bool usePathKey, const ManifestDbSelection& selection, bool ignoreCase,
    std::string_view extraColumns) {
  const std::string selectList =
      extraColumns.empty() ? "path" : fmt::format("path, {}", extraColumns);
  auto [condition, parameters] = BuildWhereClause(usePathKey, selection, ignoreCase);
  // With an empty selection the condition is "", leaving just "WHERE seq = $seq". The sort adds no
  // NOCASE even when ignoreCase is set.
  return BuiltSql{fmt::format("SELECT {} FROM {} WHERE seq = $seq{} ORDER BY {};", selectList,
                              table, condition, usePathKey ? "path_key" : "path"),
                  std::move(parameters)};
}

}  // namespace kovra
