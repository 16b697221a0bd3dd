#pragma once

#include <cstdint>
#include <vector>

#include "gui/windows/textdiff/TextDiffRows.h"

namespace kovra::gui {

// The change bits of one row, as the overview bar draws them.
enum TextDiffRowFlag : std::uint8_t {
  kRowInserted = 1,  // the right line is inserted
  kRowDeleted = 2,   // the left line is deleted
  kRowModified = 4,  // either line is modified
};

// What one row build hands from its worker to the UI thread.
struct TextDiffBuildResult {
  TextDiffRows Rows;
  std::vector<std::uint8_t> Flags;  // one TextDiffRowFlag combination per row
  std::int32_t InsertedCount = 0;
  std::int32_t DeletedCount = 0;
  std::int32_t ModifiedCount = 0;
  std::int32_t RowCount = 0;
  std::int32_t TruncatedLineCount = 0;  // each side's cut texts count on their own
  std::int32_t MaxLineLength = 0;       // in characters, after cutting
};

}  // namespace kovra::gui
