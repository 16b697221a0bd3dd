#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Turns the snapshot selector a user typed into a snapshot id of one space: "@N" (the N-th
// newest, "@0" the newest), a full id, or a unique id prefix (ASCII case ignored; the selector is
// always literal text, never a pattern). Stateless; safe from any thread.
//
// "@N" means the same snapshot in every command: the N-th entry of ListCandidateIds. Commands
// that hold their own list (history) take it from ListCandidateIds too, and commands that need
// the seq look the resolved id up with ManifestDbReader::ResolveSnapshotById, which matches a
// full id exactly.
//
// The messages decide exit codes through CliExitCodeClassifier: "no snapshots", "not found",
// "no snapshot id matches" and "out of range" give 4; malformed "@" selectors and ambiguous
// prefixes give the command's default.
class SnapshotSelectorResolver {
 public:
  // Trimmed; one pair of surrounding single or double quotes removed; trimmed again.
  static std::string NormalizeSelector(std::string_view selector);

  // The candidates for "@N" in `space`, newest first: with a manifest.db, the ids of the space's
  // complete snapshots whose snapshot folder exists; without one, the snapshot folders' names.
  // InvalidOperationError "No snapshots directory for space '...'" when the space folder is
  // missing; ArgumentError for an invalid space name; manifest reader failures pass through.
  static std::vector<std::string> ListCandidateIds(std::string_view workspaceRoot,
                                                   std::string_view space);

  // The id the selector names among ListCandidateIds. InvalidOperationError when the space has
  // no snapshots; ArgumentError for a blank selector (paramName "selector"), a malformed or
  // out-of-range "@N", no match, or an ambiguous prefix.
  static std::string ResolveInSpace(std::string_view workspaceRoot, std::string_view space,
                                    std::string_view selector);

  // The N of "@N": white space around it and one sign allowed; none unless it is a decimal
  // integer that fits 32 bits (it may be negative).
  static std::optional<int> TryParseIndex(std::string_view text);

  // The id of the `index`-th candidate of ListCandidateIds (0 the newest), for commands that
  // parse "@N" themselves. InvalidOperationError "No snapshots found for space '<space>'." and
  // "Snapshot selector '@<n>' is out of range for space '<space>'. Max is '@<max>'.".
  static std::string ResolveIndexInSpace(std::string_view workspaceRoot, std::string_view space,
                                         std::int64_t index);

  // Resolves among `ids` (newest first) without throwing: true with `id`, or false with
  // `errorMessage`. An exact id (ASCII case ignored) wins over a prefix match.
  static bool TryResolveFromOrderedIds(std::string_view selector,
                                       const std::vector<std::string>* ids, std::string& id,
                                       std::string& errorMessage);
  // As TryResolveFromOrderedIds; InvalidOperationError carrying its message on failure.
  static std::string ResolveFromOrderedIds(std::string_view selector,
                                           const std::vector<std::string>& ids);

  // True when the selector has the "@" form, valid or not: then either `index` or, for a
  // malformed selector, `errorMessage` is set.
  static bool TryParseAtIndex(std::string_view selector, int& index, std::string& errorMessage);
};

}  // namespace kovra
