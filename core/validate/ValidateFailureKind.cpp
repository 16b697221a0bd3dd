#include "core/validate/ValidateFailureKind.h"

namespace kovra {

std::string_view ValidateFailureKindName(ValidateFailureKind kind) {
  switch (kind) {
    case ValidateFailureKind::FileMissingOnDisk:
      return "FileMissingOnDisk";
    case ValidateFailureKind::ManifestMissingContentHash:
      return "ManifestMissingContentHash";
    case ValidateFailureKind::ContentHashMismatch:
      return "ContentHashMismatch";
    case ValidateFailureKind::SymlinkMissingOnDisk:
      return "SymlinkMissingOnDisk";
    case ValidateFailureKind::SymlinkTargetMismatch:
      return "SymlinkTargetMismatch";
    case ValidateFailureKind::SymlinkKindMismatch:
      return "SymlinkKindMismatch";
    case ValidateFailureKind::ReadError:
      return "ReadError";
  }
  return "Unknown";
}

}  // namespace kovra
