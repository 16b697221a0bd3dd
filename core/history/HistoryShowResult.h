#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The details of one snapshot; `Notes` is left empty by HistoryService.
struct HistoryShowResult {
  std::string Space;
  std::string SnapshotId;
  std::optional<std::int64_t> CreatedUtcTicks;
  std::optional<std::string> Mode;
  std::optional<std::string> Version;
  std::string RootPath;
  std::optional<std::string> ManifestPath;
  std::optional<std::int64_t> Files;
  std::optional<std::int64_t> Bytes;
  std::optional<std::string> Notes;
};

}  // namespace kovra
