/*
 * Loads two files and turns their line comparison into compact display rows with flags and totals.
 * BuildRows checks the sizes, sniffs for binary content, decodes, compares, and then walks the
 * rows twice, first to count and then to fill. MakeRow reduces each line to an offset and a
 * length, which lets the decoded texts move into the result at the end. A stop or a refusal leaves
 * as an exception, so no partial result is returned.
 */
#include "gui/windows/textdiff/TextDiffRowBuilder.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/common/KovraErrors.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/windows/textdiff/TextDiffSizeCheck.h"
#include "gui/windows/textdiff/TextFileDecoder.h"

namespace kovra::gui {

namespace {

void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

// Views the string's own UTF-16 buffer without copying; the view holds only while the string
// exists and is not changed.
std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

TextDiffBuildResult TextDiffRowBuilder::BuildRows(const QString& leftPath,
                                                  const QString& rightPath, std::stop_token stop,
                                                  bool lightTheme) {
  ThrowIfStopped(stop);
  const std::optional<std::int64_t> leftLength = ComparisonLaunchPaths::TryGetFileSizeBytes(leftPath);
  const std::optional<std::int64_t> rightLength = ComparisonLaunchPaths::TryGetFileSizeBytes(rightPath);
  // An unknown length counts as 0 here. The check precedes sniffing and decoding, so a refused
  // file is not loaded first.
  TextDiffSizeCheck::ThrowIfRefused(leftLength.value_or(0), rightLength.value_or(0));

  std::optional<TextSniff> leftSniff;
  std::optional<TextSniff> rightSniff;
  if (leftLength) leftSniff = TextSniffer::SniffFile(leftPath);
  if (rightLength) rightSniff = TextSniffer::SniffFile(rightPath);
  // An empty optional never equals Binary, so a missing side passes this test.
  if (leftSniff == TextSniff::Binary || rightSniff == TextSniff::Binary) {
    throw InvalidOperationError("Binary files are not supported in this text diff view.");
  }
  QString leftText = leftSniff ? TextFileDecoder::ReadAllText(leftPath, *leftSniff) : QString();
  ThrowIfStopped(stop);
  QString rightText =
      rightSniff ? TextFileDecoder::ReadAllText(rightPath, *rightSniff) : QString();
  ThrowIfStopped(stop);

  const std::u16string_view leftView = View(leftText);
  const std::u16string_view rightView = View(rightText);
  // The `true` ignores leading and trailing white space: lines that differ only in indentation
  // become unchanged rows.
  const LineScript script = SideBySideDiff::CompareLines(leftView, rightView, true, stop);
  std::size_t rowCount = 0;
  // Counting first lets the limit be checked before the count is narrowed to 32 bits, and gives
  // Flags and rows their exact size.
  SideBySideDiff::ForEachRow(script, [&rowCount](const SideBySideLine&, const SideBySideLine&) { ++rowCount; });
  if (rowCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw InvalidOperationError("The files have too many lines for this text diff view.");
  }

  TextDiffBuildResult result;
  result.RowCount = static_cast<std::int32_t>(rowCount);
  result.Flags.assign(rowCount, 0);
  std::vector<DiffRow> rows;
  rows.reserve(rowCount);
  std::int32_t leftNumber = 0;
  std::int32_t rightNumber = 0;
  SideBySideDiff::ForEachRow(script, [&](const SideBySideLine& left, const SideBySideLine& right) {
    // The new row is not in the list yet, so the current size is its index. Stop checks fall on
    // rows 0, 2048, 4096 and so on.
    const std::size_t i = rows.size();
    if (i % kCancelCheckRows == 0) ThrowIfStopped(stop);
    const bool leftFiller = left.Kind == LineChangeKind::Filler;
    const bool rightFiller = right.Kind == LineChangeKind::Filler;
    // A filler does not advance its side's number: line, filler, line are numbered 1, 0, 2.
    if (!leftFiller) ++leftNumber;
    if (!rightFiller) ++rightNumber;
    std::uint8_t flags = 0;
    if (left.Kind == LineChangeKind::Deleted) {
      flags |= kRowDeleted;
      ++result.DeletedCount;
    }
    if (right.Kind == LineChangeKind::Inserted) {
      flags |= kRowInserted;
      ++result.InsertedCount;
    }
    // Both halves of a modified pair carry this kind, but the row is counted once.
    if (left.Kind == LineChangeKind::Modified || right.Kind == LineChangeKind::Modified) {
      flags |= kRowModified;
      ++result.ModifiedCount;
    }
    result.Flags[i] = flags;
    rows.push_back(MakeRow(left, right, leftFiller ? 0 : leftNumber, rightFiller ? 0 : rightNumber,
                           leftView.data(), rightView.data()));
    // The halves are looked at separately, so a row with two cut lines adds 2 to the truncated
    // count.
    for (const DiffRowHalf* half : {&rows.back().Left, &rows.back().Right}) {
      if (TextDiffRows::IsCut(half->Length)) ++result.TruncatedLineCount;
      result.MaxLineLength = std::max(result.MaxLineLength, TextDiffRows::ShownLength(half->Length));
    }
  });
  // The moves come last because the script's views point into these texts. The rows hold offsets,
  // which stay right after the move.
  result.Rows = TextDiffRows(std::move(leftText), std::move(rightText), std::move(rows), lightTheme);
  return result;
}

DiffRow TextDiffRowBuilder::MakeRow(const SideBySideLine& left, const SideBySideLine& right,
                                    std::int32_t leftNumber, std::int32_t rightNumber,
                                    const char16_t* leftBase, const char16_t* rightBase) {
  const auto half = [](const SideBySideLine& line, std::int32_t number, const char16_t* base) {
    DiffRowHalf out;
    out.Kind = line.Kind;
    out.Number = number;
    // A filler's view has a null pointer, from which no offset can be taken, so empty text keeps
    // the default Start and Length.
    if (!line.Text.empty()) {
      out.Start = static_cast<std::uint32_t>(line.Text.data() - base);
      out.Length = static_cast<std::uint32_t>(line.Text.size());
    }
    return out;
  };
  return {half(left, leftNumber, leftBase), half(right, rightNumber, rightBase)};
}

}  // namespace kovra::gui
