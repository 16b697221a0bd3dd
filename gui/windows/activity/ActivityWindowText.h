#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/windows/activity/GuiActivityReadState.h"
#include "gui/windows/activity/GuiActivityStatus.h"

namespace kovra::gui {

// The texts of the activity window and its rows: times, durations, sizes, ids, hashes, results,
// read states, the pruned prefix and the one warning a reload shows. Pure functions (local time
// uses the system's time zone); any thread.
class ActivityWindowText {
 public:
  // "-" for ticks at or below 0 or beyond the last representable instant; else the local time
  // as "yyyy-MM-dd HH:mm:ss".
  static QString FormatLocalTime(std::int64_t utcTicks);
  // "-" below 0; "950 ms"; "1.5 s" (up to three decimals); "01:01.234"; "01:02:03.004" from one
  // hour on (hours unbounded).
  static QString FormatDuration(std::int64_t milliseconds);
  // "0 B" at or below 0; B, KiB, MiB, GiB with at most one decimal (no larger unit).
  static QString FormatBytes(std::int64_t bytes);
  // "-" for blank text; else the trimmed text, cut to `maxLength` characters when that is above 0.
  static QString Compact(const QString& text, int maxLength);
  static QString FormatHashCompact(const QString& hash);
  // "-" for blank; success, failed, fatal, canceled in lower case ("cancelled" as "canceled");
  // any other word trimmed.
  static QString FormatResult(const QString& result);
  // The theme brush key of a result word (exact word, any case): success, failure or warning
  // colour; empty for other words.
  static std::string_view ResultBrushKey(const QString& result);
  static QString FormatReadState(GuiActivityReadState state);
  // "No", or "Yes" with the pruned-until time and/or the retained-from id when known.
  static QString FormatPrunedPrefix(const GuiActivityStatus& status);
  // The text alone for a blank detail, else the text, a blank and the trimmed detail.
  static QString AppendDetail(const QString& text, const std::optional<std::string>& detail);
  // The warning of one reload from the settings state and the read state, in order of weight;
  // empty when the log and the settings are healthy. `settingsFileExists` tells whether a file is
  // at the settings path.
  static QString ChooseWarning(GuiActivityReadState settingsState, const std::string& settingsPath,
                               bool settingsFileExists, const std::optional<std::string>& settingsMessage,
                               GuiActivityReadState readState, const std::optional<std::string>& statusMessage);
};

}  // namespace kovra::gui
