#pragma once

#include <QColor>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/windows/textdiff/DiffRow.h"

namespace kovra::gui {

// The rows of one load of the text comparison. Both files' texts are held once, whole; a row
// only says where its two lines lie in them (DiffRow), so a file of millions of lines costs its
// text and 32 bytes a row, not a string per line, number and colour. The texts shown are cut at
// kLineCut characters followed by " … (truncated)"; the colours are those of the theme variant
// the load started with, so rows keep the colours of their load. A value: moved from the worker
// that built it to the view; read-only afterwards, on any one thread at a time.
class TextDiffRows {
 public:
  static constexpr int kLineCut = 60'000;

  TextDiffRows() = default;
  // `rows` must lie within the two texts.
  TextDiffRows(QString leftText, QString rightText, std::vector<DiffRow> rows, bool lightTheme);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const DiffRow& operator[](std::size_t row) const { return rows_[row]; }
  bool LightTheme() const { return light_; }

  // The line as shown: cut when longer than kLineCut.
  QString Text(std::size_t row, DiffHalf half) const;
  // The line number in decimal; empty for a filler.
  QString Number(std::size_t row, DiffHalf half) const;
  QColor Background(std::size_t row, DiffHalf half) const;
  QColor Foreground(std::size_t row, DiffHalf half) const;

  // Whether a line of `length` characters is cut for display, and how long it then shows.
  static bool IsCut(std::uint32_t length) { return length > static_cast<std::uint32_t>(kLineCut); }
  static std::int32_t ShownLength(std::uint32_t length);

 private:
  QString left_;
  QString right_;
  std::vector<DiffRow> rows_;
  bool light_ = false;
};

}  // namespace kovra::gui
