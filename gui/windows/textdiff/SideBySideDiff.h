#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "gui/windows/textdiff/MyersDiff.h"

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

// Both texts split into lines and the minimal line script between them: what the side-by-side
// layout is made from. The lines point into the compared texts.
struct LineScript {
  std::vector<std::u16string_view> OldLines;
  std::vector<std::u16string_view> NewLines;
  std::vector<EditRun> Runs;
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
  // The comparison without the layout: a caller that keeps its own form of the rows walks them
  // with ForEachRow instead of holding a model of every line twice.
  static LineScript CompareLines(std::u16string_view oldText, std::u16string_view newText,
                                 bool ignoreWhitespace, std::stop_token stop = {});
  // Calls `row(oldLine, newLine)` (two SideBySideLine values) for every row in order, as Build
  // lays them out.
  template <typename RowFn>
  static void ForEachRow(const LineScript& script, RowFn&& row);

  static std::vector<std::u16string_view> SplitLines(std::u16string_view text);
  // Without the leading and trailing characters of Unicode's White_Space property.
  static std::u16string_view Trim(std::u16string_view text);
  // The word comparison of a modified pair: both lines cut into words (letters, digits and "_"),
  // runs of white space and single other characters, compared by the same minimal script.
  static std::pair<std::vector<WordPiece>, std::vector<WordPiece>> SplitWords(
      std::u16string_view oldLine, std::u16string_view newLine);
};

template <typename RowFn>
void SideBySideDiff::ForEachRow(const LineScript& script, RowFn&& row) {
  const auto line = [](LineChangeKind kind, const std::vector<std::u16string_view>& lines,
                       std::int32_t index) { return SideBySideLine{kind, lines[index], index}; };
  const auto& runs = script.Runs;
  std::size_t r = 0;
  while (r < runs.size()) {
    if (runs[r].Kind == EditKind::Equal) {
      for (std::int32_t i = 0; i < runs[r].Count; ++i) {
        row(line(LineChangeKind::Unchanged, script.OldLines, runs[r].LeftStart + i),
            line(LineChangeKind::Unchanged, script.NewLines, runs[r].RightStart + i));
      }
      ++r;
      continue;
    }
    // One changed block: the deletions and insertions up to the next unchanged run.
    const std::int32_t oldStart = runs[r].LeftStart;
    const std::int32_t newStart = runs[r].RightStart;
    std::int32_t deleted = 0;
    std::int32_t inserted = 0;
    for (; r < runs.size() && runs[r].Kind != EditKind::Equal; ++r) {
      (runs[r].Kind == EditKind::Delete ? deleted : inserted) += runs[r].Count;
    }
    const std::int32_t paired = std::min(deleted, inserted);
    for (std::int32_t i = 0; i < std::max(deleted, inserted); ++i) {
      if (i < paired) {
        row(line(LineChangeKind::Modified, script.OldLines, oldStart + i),
            line(LineChangeKind::Modified, script.NewLines, newStart + i));
      } else if (i < deleted) {
        row(line(LineChangeKind::Deleted, script.OldLines, oldStart + i), SideBySideLine{});
      } else {
        row(SideBySideLine{}, line(LineChangeKind::Inserted, script.NewLines, newStart + i));
      }
    }
  }
}

}  // namespace kovra::gui
