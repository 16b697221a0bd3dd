#pragma once

#include <optional>
#include <string>

#include "core/validate/ValidateFailureKind.h"

namespace kovra {

// One file that failed validation. Expected is the content hash the manifest records, where there
// is one; Actual the hash rebuilt from the chunks, where one was computed.
struct ValidateFailure {
  std::string RelativePath;
  ValidateFailureKind Kind = ValidateFailureKind::ReadError;
  std::string Message;
  std::optional<std::string> Expected;
  std::optional<std::string> Actual;

  bool operator==(const ValidateFailure&) const = default;
};

}  // namespace kovra
