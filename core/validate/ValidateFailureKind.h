#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// Why a file failed validation; the member names are printed in the report. Only
// ManifestMissingContentHash, ContentHashMismatch and ReadError are produced; the others keep
// their values for readers of older reports.
enum class ValidateFailureKind : std::int32_t {
  FileMissingOnDisk = 0,
  ManifestMissingContentHash = 1,
  ContentHashMismatch = 2,
  SymlinkMissingOnDisk = 3,
  SymlinkTargetMismatch = 4,
  SymlinkKindMismatch = 5,
  ReadError = 6,
};

// The member name, as printed.
std::string_view ValidateFailureKindName(ValidateFailureKind kind);

}  // namespace kovra
