/*
 * Turns two paths into finished display rows in one pass: measure, refuse by size, sniff for
 * binary content, decode, compare, then number, flag, cut and colour each row. The cheap checks
 * come first, so a refused pair is never read in full. The comparison model only points into the
 * two decoded strings, so these stay alive until the last row is built; the rows themselves hold
 * copies and may outlive them.
 */
#include "gui/textdiff/TextDiffRowBuilder.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/common/KovraErrors.h"
#include "gui/comparison/ComparisonLaunchPaths.h"
#include "gui/textdiff/TextDiffRowStyle.h"
#include "gui/textdiff/TextDiffSizeCheck.h"
#include "gui/textdiff/TextFileDecoder.h"

namespace kovra::gui {

namespace {

void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

// Looks at the string's UTF-16 data without copying it. The view is valid only while the string
// lives unchanged, so it must not be taken from a temporary that ends before the view does.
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
  // A side without a length counts as 0 bytes here, so a missing file can never cause the refusal.
  TextDiffSizeCheck::ThrowIfRefused(leftLength.value_or(0), rightLength.value_or(0));

  std::optional<TextSniff> leftSniff;
  std::optional<TextSniff> rightSniff;
  if (leftLength) leftSniff = TextSniffer::SniffFile(leftPath);
  if (rightLength) rightSniff = TextSniffer::SniffFile(rightPath);
  // An empty optional never equals Binary, so a missing side passes this test and becomes an empty
  // text below.
  if (leftSniff == TextSniff::Binary || rightSniff == TextSniff::Binary) {
    throw InvalidOperationError("Binary files are not supported in this text diff view.");
  }
  const QString leftText = leftSniff ? TextFileDecoder::ReadAllText(leftPath, *leftSniff) : QString();
  ThrowIfStopped(stop);
  const QString rightText =
      rightSniff ? TextFileDecoder::ReadAllText(rightPath, *rightSniff) : QString();
  ThrowIfStopped(stop);

  // The "true" ignores white space at the ends of lines: "  a" and "a" come out as an unchanged
  // pair, although each half keeps its own text.
  SideBySideModel model = SideBySideDiff::Build(View(leftText), View(rightText), true, stop);
  const std::size_t rowCount = std::max(model.Old.size(), model.New.size());
  // RowCount and the counters of the result are built on 32-bit row numbers, so the cast below
  // needs this limit.
  if (rowCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw InvalidOperationError("The files have too many lines for this text diff view.");
  }
  // Lists of unequal length would be padded here with default lines, which are fillers.
  model.Old.resize(rowCount);
  model.New.resize(rowCount);

  TextDiffBuildResult result;
  result.RowCount = static_cast<std::int32_t>(rowCount);
  result.Flags.assign(rowCount, 0);
  result.Rows.reserve(rowCount);
  std::int64_t leftNumber = 0;
  std::int64_t rightNumber = 0;
  for (std::size_t i = 0; i < rowCount; ++i) {
    if (i % kCancelCheckRows == 0) ThrowIfStopped(stop);
    const SideBySideLine& left = model.Old[i];
    const SideBySideLine& right = model.New[i];
    const bool leftFiller = left.Kind == LineChangeKind::Filler;
    const bool rightFiller = right.Kind == LineChangeKind::Filler;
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
    // A modified pair counts once although both halves carry the kind. Three deleted lines against
    // one inserted line give one modified and two deleted rows.
    if (left.Kind == LineChangeKind::Modified || right.Kind == LineChangeKind::Modified) {
      flags |= kRowModified;
      ++result.ModifiedCount;
    }
    result.Flags[i] = flags;
    bool leftCut = false;
    bool rightCut = false;
    const QString leftLine = CutForDisplay(left.Text, leftCut);
    const QString rightLine = CutForDisplay(right.Text, rightCut);
    result.TruncatedLineCount += (leftCut ? 1 : 0) + (rightCut ? 1 : 0);
    // Measured after the cut, so it can exceed kLineCut by the 14 characters of the suffix: 60,014
    // at most.
    result.MaxLineLength = std::max({result.MaxLineLength, static_cast<std::int32_t>(leftLine.size()),
                                     static_cast<std::int32_t>(rightLine.size())});
    result.Rows.push_back(MakeRow(left, right,
                                  leftFiller ? QString() : QString::number(leftNumber),
                                  rightFiller ? QString() : QString::number(rightNumber),
                                  leftLine, rightLine, lightTheme));
  }
  return result;
}

DiffRow TextDiffRowBuilder::MakeRow(const SideBySideLine& left, const SideBySideLine& right,
                                    const QString& leftNumber, const QString& rightNumber,
                                    const QString& leftText, const QString& rightText,
                                    bool lightTheme) {
  const auto [leftBackground, leftForeground] = TextDiffRowStyle::StyleFor(left.Kind, lightTheme);
  const auto [rightBackground, rightForeground] =
      TextDiffRowStyle::StyleFor(right.Kind, lightTheme);
  return {leftNumber,     rightNumber,     leftText,       rightText,
          leftBackground, rightBackground, leftForeground, rightForeground};
}

// Counts UTF-16 units: a line of exactly 60,000 stays whole, one of 60,001 is cut.
QString TextDiffRowBuilder::CutForDisplay(std::u16string_view text, bool& cut) {
  cut = text.size() > static_cast<std::size_t>(kLineCut);
  if (!cut) return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromUtf16(text.data(), kLineCut) + QStringLiteral(" \u2026 (truncated)");
}

}  // namespace kovra::gui
