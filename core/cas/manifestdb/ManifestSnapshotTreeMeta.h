#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/cas/manifestdb/TreeStats.h"

namespace kovra {

// What a tree walk needs to know of one snapshot: its naming rules and its root tree.
struct ManifestSnapshotTreeMeta {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  bool IsWindows = false;
  bool CaseSensitive = true;
  std::optional<std::int32_t> Status;  // absent on databases without the status column
  std::string RootTreeHash;
  // The file, directory and link counts the row records (Bytes is left 0), absent when the
  // database lacks a column, a count is NULL or all three are 0 (never set). A walk of the snapshot never meets more entries
  // of a kind than recorded; more means damaged or crafted trees.
  std::optional<TreeStats> RecordedCounts;

  bool operator==(const ManifestSnapshotTreeMeta&) const = default;
};

}  // namespace kovra
