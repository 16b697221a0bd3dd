#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra::gui {

// One line of a snapshot list, as manifest.db's snapshots table holds it.
struct GuiSnapshotLiteRow {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  std::string Version;
  std::int64_t CreatedUtcTicks = 0;
  std::int64_t FileCount = 0;
  std::int64_t TotalBytes = 0;

  bool operator==(const GuiSnapshotLiteRow&) const = default;
};

// What the overview of one snapshot shows.
struct GuiSnapshotOverviewRow {
  GuiSnapshotLiteRow Lite;
  std::optional<std::string> RootTreeHash;
  std::optional<std::string> NewFileContentHashAlg;
  std::optional<std::string> NewFileContentHash;
  std::int64_t NewFileContentCount = 0;
  std::int64_t NewFileContentBytes = 0;

  bool operator==(const GuiSnapshotOverviewRow&) const = default;
};

// Where the file tree of one snapshot starts; `RootTreeHash` is never blank.
struct GuiSnapshotTreeRootRow {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  bool CaseSensitive = true;
  std::string RootTreeHash;

  bool operator==(const GuiSnapshotTreeRootRow&) const = default;
};

}  // namespace kovra::gui
