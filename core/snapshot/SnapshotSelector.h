#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/snapshot/SnapshotSelectorError.h"

namespace kovra {

class ManifestDbReader;

// Whose words a selector failure is told in. Every command reads "@N", ids and prefixes the same
// way and fails with the same SnapshotSelectorFailure; only the sentences differ, so scripts that
// match a command's messages keep working.
enum class SnapshotSelectorWording {
  Listing,   // delete, note
  History,   // history show/resolve
  Fuse,      // fuse
  Extract,   // extract, restore
  SaveBase,  // save --base
  Diff,      // diff, autonote
  Check,     // verify, validate
};

// The one snapshot selector of every command: parse what the user typed, list the one candidate
// list of a space, and resolve the selector in it to a snapshot reference.
//
// A selector is trimmed, loses one pair of surrounding single or double quotes and is trimmed
// again. "@N" is the N-th newest candidate ("@0" the newest); anything else is a full snapshot
// id or a literal id prefix (ASCII case ignored, never a pattern): an exact id wins, else the
// one candidate that starts with it. The candidates of a space are its complete snapshots whose
// snapshot folder exists, newest first; without a manifest.db, the space's snapshot folders.
//
// A value type; the static members are stateless. Any thread. Every failure of the selector
// itself is SnapshotSelectorError; manifest reader failures pass through unchanged.
class SnapshotSelector {
 public:
  // A snapshot id is 56 characters and a folder name at most 255: nothing longer names one.
  static constexpr std::size_t kMaxLength = 255;

  // SnapshotSelectorError Blank, TooLong or MalformedIndex.
  static SnapshotSelector Parse(std::string_view text, SnapshotSelectorWording wording);
  // The text as the selector reads it: trimmed, one pair of quotes removed, trimmed again.
  static std::string Normalize(std::string_view text);
  // Whether nothing is left of the text once normalised ("", "  ", "''", "\" \"").
  static bool IsBlank(std::string_view text) { return Normalize(text).empty(); }

  // The candidates of `space`, newest first. SnapshotSelectorError NoSpaceFolder when the space
  // has no snapshot folder; RepositoryDamageError naming it when something other than a folder
  // stands there; ArgumentError for an invalid space name.
  static std::vector<std::string> ListCandidateIds(std::string_view workspaceRoot,
                                                   std::string_view space);

  // The id this selector names among `ids` (newest first) of `space`. SnapshotSelectorError
  // NoSnapshots, OutOfRange, NotFound or Ambiguous.
  std::string ResolveAmong(const std::vector<std::string>& ids, std::string_view space) const;
  // ResolveAmong over ListCandidateIds. Where the wording names the space (fuse, extract,
  // restore, repair, save --base, diff, verify, validate) a space without a folder fails as
  // NoSnapshots, "No snapshots found for space '<space>'.".
  std::string ResolveId(std::string_view workspaceRoot, std::string_view space) const;
  // ResolveId with the snapshot's seq read from `reader` (the workspace's manifest.db).
  ManifestSnapshotRef ResolveReference(ManifestDbReader& reader, std::string_view workspaceRoot,
                                       std::string_view space, std::stop_token stop = {}) const;

  // The normalised text.
  const std::string& Text() const noexcept { return text_; }
  // N for "@N", none for an id or prefix.
  std::optional<std::int32_t> Index() const noexcept { return index_; }

 private:
  SnapshotSelector(std::string text, std::optional<std::int32_t> index,
                   SnapshotSelectorWording wording)
      : text_(std::move(text)), index_(index), wording_(wording) {}

  std::string text_;
  std::optional<std::int32_t> index_;
  SnapshotSelectorWording wording_;
};

}  // namespace kovra
