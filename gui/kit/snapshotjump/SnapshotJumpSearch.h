#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

// Finds the snapshot a jump-box text means in a newest-first list: a date in the locale's
// format (a day, minute, second, or the millisecond in parentheses as the list shows it), digits
// of a time stamp ("2026", "20261216T0325" ...; UTC when the text holds "T" or "Z", else local
// time), else the first snapshot whose date text or id matches. Time ranges are found by a
// halving search on the list's order. Local time is the process's time zone. Stateless; any
// thread (the locale is passed in, read on the UI thread).
class SnapshotJumpSearch {
 public:
  using Range = std::pair<QDateTime, QDateTime>;

  // The index of the newest snapshot the text means; -1 when none, when the text is blank, or
  // when `stop` was requested during the scan.
  static int FindSnapshotIndex(const std::vector<SnapshotListItem>& items, const QString& text,
                               std::stop_token stop, const QLocale& locale);

  static bool LooksLikeUtcTimestamp(const QString& text);
  static bool LooksLikeLocaleFormattedDate(const QString& text);
  // [start, end) in UTC for a locale date text, an optional "(mmm)" picking one millisecond.
  static std::optional<Range> TryBuildUtcRangeFromLocale(const QString& text, const QLocale& locale);
  // [start, end) in UTC for the first 4 to 17 digits read as yyyyMMddHHmmssfff.
  static std::optional<Range> TryBuildUtcRangeFromDigits(const QString& text, const QString& digits);
  // The newest item with start <= created < end, also a little out of order; -1 when none.
  static int TryFindFirstInUtcRange(const std::vector<SnapshotListItem>& items, const Range& range,
                                    std::stop_token stop);
  static bool IsMatch(const SnapshotListItem& item, const QString& text, const QString& digits);
  // Every typed digit, in order, matches the next digit of the candidate (other characters of the
  // candidate skipped) before the candidate ends.
  static bool DigitsStartsWith(const QString& candidate, const QString& digits);
};

}  // namespace kovra::gui
