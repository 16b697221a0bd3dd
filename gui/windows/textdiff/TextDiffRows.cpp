/*
 * Produces what a row shows on demand from the stored offsets, number and kind. No string or
 * colour is kept per row. Text and ShownLength use the same cut test and suffix, so the length
 * used for scrolling agrees with the text drawn.
 */
#include "gui/windows/textdiff/TextDiffRows.h"

#include "gui/windows/textdiff/TextDiffRowStyle.h"

namespace kovra::gui {

namespace {

// Built on first use and then shared by later calls.
const QString& CutSuffix() {
  static const QString suffix = QStringLiteral(" \u2026 (truncated)");
  return suffix;
}

}  // namespace

TextDiffRows::TextDiffRows(QString leftText, QString rightText, std::vector<DiffRow> rows, bool lightTheme)
    : left_(std::move(leftText)), right_(std::move(rightText)), rows_(std::move(rows)), light_(lightTheme) {}

// The row index is not checked here; it must be below size().
QString TextDiffRows::Text(std::size_t row, DiffHalf half) const {
  const DiffRowHalf& line = rows_[row].Half(half);
  const QString& text = half == DiffHalf::Left ? left_ : right_;
  if (!IsCut(line.Length)) return text.mid(line.Start, line.Length);
  return text.mid(line.Start, kLineCut) + CutSuffix();
}

QString TextDiffRows::Number(std::size_t row, DiffHalf half) const {
  const std::int32_t number = rows_[row].Half(half).Number;
  return number > 0 ? QString::number(number) : QString();
}

QColor TextDiffRows::Background(std::size_t row, DiffHalf half) const {
  return TextDiffRowStyle::StyleFor(rows_[row].Half(half).Kind, light_).first;
}

QColor TextDiffRows::Foreground(std::size_t row, DiffHalf half) const {
  return TextDiffRowStyle::StyleFor(rows_[row].Half(half).Kind, light_).second;
}

std::int32_t TextDiffRows::ShownLength(std::uint32_t length) {
  // 60,000 characters are shown whole, while 60,001 become 60,000 plus the 14 of the suffix,
  // 60,014.
  if (!IsCut(length)) return static_cast<std::int32_t>(length);
  return kLineCut + static_cast<std::int32_t>(CutSuffix().size());
}

}  // namespace kovra::gui
