#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/diff/DiffOptions.h"
#include "core/diff/DiffResult.h"

namespace kovra {

// The JSON object `kovra diff --json` prints, which the desktop program parses: members and their
// order are a contract ("space" or "leftSpace"/"rightSpace", "left", "right", "prefix",
// "summary", "rightOnly", "leftOnly", "changed", "mtimeChanged" with --detail, "truncated",
// "limit"), two-space indentation, "\n" line ends, and pure ASCII: beyond the usual escapes the
// quotation mark, control characters, & ' + < > ` DEL and everything outside ASCII are written
// as \uXXXX (UTF-16 code units, upper-case digits). Written here rather than by a JSON library,
// which would order or escape differently. Paths are streamed, so disk-backed lists are never
// held in memory whole.
class DiffJsonReport {
 public:
  struct Header {
    std::string LeftSpace;
    std::string RightSpace;
    std::string LeftToken;
    std::string RightToken;
  };

  // Writes the report and its final line feed to `out`; failures of `out` are the caller's to
  // check (ferror).
  static void Write(std::FILE* out, const Header& header, const DiffOptions& options,
                    DiffResult& result);
  // A JSON string literal, quotes included, under the escaping rules above. Bytes that are not
  // valid UTF-8 are written as \uFFFD.
  static std::string Quote(std::string_view text);
};

}  // namespace kovra
