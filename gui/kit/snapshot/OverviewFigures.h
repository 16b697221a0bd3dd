#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// The texts of the snapshot details pane's Overview tab. Numbers follow the current locale. Pure text work.
class OverviewFigures {
 public:
  // A count with grouped thousands and no decimals ("1,234").
  static QString FormatCount(std::int64_t value);
  // Bytes in steps of 1024: "512 B", "1,000 B", "1.5 KB", "1024.0 KB" (the division stops below
  // 1024 before rounding), up to "PB"; a negative value is the plain number without a unit.
  static QString FormatBytes(std::int64_t bytes);

  // A size text split at its last blank into number, spacer and unit, so that number and unit
  // can be shown apart; a text without an inner blank is all number.
  struct TotalSizeParts {
    QString Value;
    QString Spacer;
    QString Unit;
    bool operator==(const TotalSizeParts&) const = default;
  };
  static TotalSizeParts SplitTotalSize(const QString& text);
};

}  // namespace kovra::gui
