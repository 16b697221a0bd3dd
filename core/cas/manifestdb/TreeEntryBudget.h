#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cas/manifestdb/TreeStats.h"

namespace kovra {

// What has been read of a snapshot's trees, held against the file, folder and link counts the
// snapshot's row records: trees that share subtrees over and over expand far beyond any count a
// save recorded, so every walk or total over them stops as damage once it passes those counts.
// Without limits nothing is counted. One walk, one thread.
class TreeEntryBudget {
 public:
  // `rootTreeHash` names the trees in the messages.
  TreeEntryBudget(std::optional<TreeStats> limits, std::string rootTreeHash);

  // Counts one entry of `kind` (a TreePayloadCodec kind). InvalidDataError naming the root once
  // more entries of its kind have been read than the limits allow.
  void Count(std::uint8_t kind);

  // The counts a snapshot row's file, folder and link columns record: none when a column is
  // missing or NULL, or when all three are 0 (a row whose counts were never set).
  static std::optional<TreeStats> RecordedCounts(std::optional<std::int64_t> files,
                                                 std::optional<std::int64_t> dirs,
                                                 std::optional<std::int64_t> symlinks);
  // InvalidDataError naming `rootTreeHash` when a total of `found` exceeds `limits` (Bytes is
  // not compared).
  static void RequireWithin(const TreeStats& found, const TreeStats& limits,
                            std::string_view rootTreeHash);
  // InvalidDataError naming the snapshot when the files, folders and links found under its root
  // are not those its row records.
  static void RequireAsRecorded(std::string_view snapshotId, std::string_view rootTreeHash,
                                const TreeStats& recorded, const TreeStats& found);

 private:
  std::optional<TreeStats> limits_;
  std::string rootTreeHash_;
  TreeStats read_;
};

}  // namespace kovra
