#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/autonote/AutonoteChanges.h"
#include "core/autonote/AutonoteFormat.h"

namespace kovra {

// The text of one automatic note and its place in a snapshot's note. A section starts with the
// line kBeginMarker and ends with the line kEndMarker (Markdown comments, invisible when the note
// is rendered), so a later run finds the last section again and replaces exactly that, leaving
// the user's own text around it untouched. Pure and thread-safe.
class AutonoteSection {
 public:
  static constexpr std::string_view kBeginMarker = "<!-- kovra-autonote:begin -->";
  static constexpr std::string_view kEndMarker = "<!-- kovra-autonote:end -->";

  // The section, lines ended by "\n", the last one included: the markers, a heading with the UTC
  // time of `utcTicks`, the secondary id, the three counts, and for Detail the paths of each
  // kind that has any, with "... N more" for those beyond the list. Names and the id are written
  // as EscapedPathText shows them, with the "<" of "<!--" as "\x3C": each stays on its line and
  // can neither close the section nor open a Markdown comment.
  static std::string Format(const AutonoteChanges& changes, std::string_view secondaryId,
                            std::int64_t utcTicks, AutonoteFormat format);

  // The note `current` with `section` placed by `mode`. Append keeps the current text and adds a
  // blank line before the section; Replace swaps the last complete section (a begin marker line
  // followed by an end marker line; a marker line may carry blanks and a carriage return) and
  // appends when there is none; Overwrite gives the section alone.
  static std::string Place(std::string_view current, std::string_view section,
                           AutonoteWriteMode mode);
};

}  // namespace kovra
