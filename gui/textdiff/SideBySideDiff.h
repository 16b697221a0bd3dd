#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace kovra::gui {

// What one half of a side-by-side row shows: an unchanged line, a line only on the old side
// (deleted) or only on the new side (inserted), a line paired with a different line on the other
// side (modified), or an empty filler opposite a line without partner.
enum class LineChangeKind : std::uint8_t { Unchanged = 0, Deleted = 1, Inserted = 2, Filler = 3, Modified = 4 };

// One half of a row. `Text` points into the text given to SideBySideDiff::Build, which must
// outlive the model; `Position` is the line's index in its text (none for a filler).
struct SideBySideLine {
  LineChangeKind Kind = LineChangeKind::Filler;
  std::u16string_view Text;
  std::optional<std::int32_t> Position;
};

// Two lists of equal length: row i shows Old[i] beside New[i].
struct SideBySideModel {
  std::vector<SideBySideLine> Old;
  std::vector<SideBySideLine> New;
};

// A piece of a modified line after the word comparison: a word, a run of white space or one other
// character, with its kind against the partner line (Unchanged, Deleted on the old side, Inserted
// on the new side).
struct WordPiece {
  LineChangeKind Kind = LineChangeKind::Unchanged;
  std::u16string_view Text;
};

// The side-by-side line comparison of two texts. The texts are split into lines at CR LF, a lone
// CR and a lone LF (a text ending in a line break has an empty last line; an empty text has
// none); lines compare case-sensitively, with leading and trailing white space ignored when asked.
// The minimal line script (MyersDiff) is then paired: unchanged lines side by side; in each
// changed block the first deleted line beside the first inserted line, and so on, as modified
// pairs, and the surplus of either side opposite fillers. Pure computation on the caller's
// thread; the stop token is checked inside the line comparison (OperationCanceledError).
class SideBySideDiff {
 public:
  static SideBySideModel Build(std::u16string_view oldText, std::u16string_view newText,
                               bool ignoreWhitespace, std::stop_token stop = {});

  static std::vector<std::u16string_view> SplitLines(std::u16string_view text);
  // Without the leading and trailing characters of Unicode's White_Space property.
  static std::u16string_view Trim(std::u16string_view text);
  // The word comparison of a modified pair: both lines cut into words (letters, digits and "_"),
  // runs of white space and single other characters, compared by the same minimal script.
  static std::pair<std::vector<WordPiece>, std::vector<WordPiece>> SplitWords(
      std::u16string_view oldLine, std::u16string_view newLine);
};

}  // namespace kovra::gui
