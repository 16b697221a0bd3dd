/*
 * Plain values of one snapshot row, with no checks of their own; the optional fields keep a
 * missing value apart from an empty one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The snapshots row a verification checks, as read by its own query.
struct VerifySnapshotRow {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  std::string Version;
  std::string SnapshotRootRel;
  bool IsWindows = false;
  bool CaseSensitive = true;
  std::int64_t CreatedUtcTicks = 0;
  std::int32_t Status = 0;
  std::optional<std::string> RootTreeHash;
  std::int64_t FileCount = 0;
  std::int64_t DirCount = 0;
  std::int64_t SymlinkCount = 0;
  std::int64_t TotalBytes = 0;
  std::optional<std::string> NewFileContentHashAlg;
  std::optional<std::string> NewFileContentHash;
  // Count and bytes are not optional, unlike the digest above, so they can be compared even when
  // no digest was recorded.
  std::int64_t NewFileContentCount = 0;
  std::int64_t NewFileContentBytes = 0;
};

}  // namespace kovra
