/*
 * Splits two texts into lines, compares them by number and pairs the result into rows. Each
 * distinct line or token gets a small number, and MyersDiff works on the two number sequences.
 * Build runs CompareLines and then lets ForEachRow lay out the runs, while SplitWords repeats the
 * numbering on the tokens of one pair of lines. Lines and tokens stay views throughout, so the
 * compared texts must outlive what these methods return.
 */
#include "gui/windows/textdiff/SideBySideDiff.h"

#include <algorithm>
#include <unordered_map>


namespace kovra::gui {

namespace {

bool IsWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool IsWordChar(char16_t c) {
  // Everything from U+00C0 up counts apart from white space and U+2000 to U+206F. Surrogate halves
  // are therefore word characters, and a pair is not split between two tokens.
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'_' || (c >= 0x00C0 && !IsWhiteSpace(c) && !(c >= 0x2000 && c <= 0x206F));
}

// Equal pieces get equal symbols, so the minimal script compares numbers instead of texts.
class SymbolTable {
 public:
  std::uint32_t Of(std::u16string_view key) {
    // The size is read before the insertion, so a new key gets the next free number and a known
    // key keeps its own: "a", "b", "a" give 0, 1, 0.
    return ids_.try_emplace(key, static_cast<std::uint32_t>(ids_.size())).first->second;
  }

 private:
  std::unordered_map<std::u16string_view, std::uint32_t> ids_;
};

std::vector<std::u16string_view> SplitTokens(std::u16string_view line) {
  std::vector<std::u16string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    // Starting one past i makes each pass consume at least one character; a character of neither
    // class becomes a token by itself. "a1 += b" gives "a1", " ", "+", "=", " ", "b".
    std::size_t end = i + 1;
    if (IsWordChar(line[i])) {
      while (end < line.size() && IsWordChar(line[end])) ++end;
    } else if (IsWhiteSpace(line[i])) {
      while (end < line.size() && IsWhiteSpace(line[end])) ++end;
    }
    tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return tokens;
}

}  // namespace

std::vector<std::u16string_view> SideBySideDiff::SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
    // "a\r\nb\n" gives "a", "b" and "".
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::u16string_view SideBySideDiff::Trim(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

SideBySideModel SideBySideDiff::Build(std::u16string_view oldText, std::u16string_view newText,
                                      bool ignoreWhitespace, std::stop_token stop) {
  const LineScript script = CompareLines(oldText, newText, ignoreWhitespace, stop);
  SideBySideModel model;
  // The longer side is a lower bound for the row count; fillers can push it higher.
  model.Old.reserve(std::max(script.OldLines.size(), script.NewLines.size()));
  model.New.reserve(model.Old.capacity());
  ForEachRow(script, [&model](const SideBySideLine& oldLine, const SideBySideLine& newLine) {
    model.Old.push_back(oldLine);
    model.New.push_back(newLine);
  });
  return model;
}

LineScript SideBySideDiff::CompareLines(std::u16string_view oldText, std::u16string_view newText,
                                        bool ignoreWhitespace, std::stop_token stop) {
  LineScript script{SplitLines(oldText), SplitLines(newText), {}};
  // The symbols live only as long as the comparison needs them.
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  {
    // One table serves both sides, since numbers from separate tables could not be compared.
    SymbolTable symbols;
    const auto symbolize = [&](const std::vector<std::u16string_view>& lines) {
      std::vector<std::uint32_t> ids;
      ids.reserve(lines.size());
      // Trimming affects only the key. The script keeps the full lines, so an unchanged pair may
      // still differ in its outer white space.
      for (const auto line : lines) ids.push_back(symbols.Of(ignoreWhitespace ? Trim(line) : line));
      return ids;
    };
    oldIds = symbolize(script.OldLines);
    newIds = symbolize(script.NewLines);
  }
  script.Runs = MyersDiff::Compute(oldIds, newIds, stop);
  return script;
}

std::pair<std::vector<WordPiece>, std::vector<WordPiece>> SideBySideDiff::SplitWords(
    std::u16string_view oldLine, std::u16string_view newLine) {
  const auto oldTokens = SplitTokens(oldLine);
  const auto newTokens = SplitTokens(newLine);
  SymbolTable symbols;
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  for (const auto token : oldTokens) oldIds.push_back(symbols.Of(token));
  for (const auto token : newTokens) newIds.push_back(symbols.Of(token));
  std::pair<std::vector<WordPiece>, std::vector<WordPiece>> pieces;
  for (const auto& run : MyersDiff::Compute(oldIds, newIds)) {
    for (std::int32_t i = 0; i < run.Count; ++i) {
      // An Equal run passes both tests and feeds both lists. "a b" against "a c" shares "a" and "
      // ", then "b" goes to the first list as Deleted and "c" to the second as Inserted.
      if (run.Kind != EditKind::Insert) {
        pieces.first.push_back({run.Kind == EditKind::Equal ? LineChangeKind::Unchanged
                                                             : LineChangeKind::Deleted,
                                oldTokens[run.LeftStart + i]});
      }
      if (run.Kind != EditKind::Delete) {
        pieces.second.push_back({run.Kind == EditKind::Equal ? LineChangeKind::Unchanged
                                                              : LineChangeKind::Inserted,
                                 newTokens[run.RightStart + i]});
      }
    }
  }
  return pieces;
}

}  // namespace kovra::gui
