#pragma once

#include <string>
#include <string_view>

namespace kovra {

// Letter case as names compare when a snapshot or a comparison ignores it: every UTF-16 code unit
// is mapped to its simple upper-case form, one character to one character, with no locale rules
// (code points of the basic plane by the C.UTF-8 locale's simple mappings; supplementary code
// points stay as they are; bytes that are not valid UTF-8 pass through unchanged). Tree payload
// order, the comparison's path matching and its spill index all use this one definition. Pure;
// any thread.
class SimpleCaseFolding {
 public:
  static std::string ToSimpleUpper(std::string_view text);
  // The simple upper-case forms ordered by their UTF-16 code units (no ordinal tie-break).
  static int CompareIgnoreCase(std::string_view a, std::string_view b);
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
};

}  // namespace kovra
