#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/AsciiText.h"

namespace kovra {

// What the snapshot row recorded about the contents it added first, against what contents holds
// now. A mismatch is a warning, never damage.
struct ManifestDbVerifyTripwire {
  std::int64_t ExpectedNewContentCount = 0;
  std::int64_t ActualNewContentCount = 0;
  std::int64_t ExpectedNewContentBytes = 0;
  std::int64_t ActualNewContentBytes = 0;
  std::optional<std::string> ExpectedNewContentHashAlg;
  std::optional<std::string> ExpectedNewContentHash;
  std::optional<std::string> ActualNewContentHashAlg;  // absent when not recomputed
  std::optional<std::string> ActualNewContentHash;     // absent when not recomputed
  bool HashWasChecked = false;

  bool CountsBytesMatch() const {
    return ExpectedNewContentCount == ActualNewContentCount &&
           ExpectedNewContentBytes == ActualNewContentBytes;
  }
  // Algorithm names and digests compare ignoring case; an unchecked digest matches.
  bool HashMatch() const {
    if (!HashWasChecked) return true;
    return AsciiText::EqualsIgnoreCase(ExpectedNewContentHashAlg.value_or(""),
                                       ActualNewContentHashAlg.value_or("")) &&
           AsciiText::EqualsIgnoreCase(ExpectedNewContentHash.value_or(""),
                                       ActualNewContentHash.value_or(""));
  }
  bool IsOk() const { return CountsBytesMatch() && HashMatch(); }
};

}  // namespace kovra
