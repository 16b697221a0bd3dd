#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One snapshot as history lists it. `Index` is its "@N" position (over all listed spaces
// together when several are listed); `CreatedUtcTicks` is a UTC time in ticks.
struct HistoryItem {
  std::int32_t Index = 0;
  std::string Space;
  std::string SnapshotId;
  std::optional<std::int64_t> CreatedUtcTicks;
  std::optional<std::string> Mode;
  std::optional<std::string> Version;
  std::string RootPath;
  std::optional<std::string> ManifestPath;
  std::optional<std::int64_t> Files;
  std::optional<std::int64_t> Bytes;
};

}  // namespace kovra
