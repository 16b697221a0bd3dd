#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::gui {

// One workspace's autosave preferences, as the autosave panel edits them. A plain value: no
// checks on assignment; `CloneNormalized` gives the form that is stored and used.
class AutosaveGuiSettings {
 public:
  bool Enabled = false;
  std::int32_t IntervalMinutes = 1;
  bool AutoNoteEnabled = true;
  std::string ScanMode = "default";
  std::string Detail = "standard";

  static AutosaveGuiSettings CreateDefault() { return {}; }
  // A copy with the interval, scan mode and detail normalised; the flags copied.
  AutosaveGuiSettings CloneNormalized() const;

  // Down to the nearest of 1, 3, 5, 10, 15, 30, 60 (anything below 3 is 1).
  static std::int32_t NormalizeIntervalMinutes(std::int32_t minutes);
  // "full" when the trimmed value is "full" in any case, else "default" (also for none).
  static std::string NormalizeScanMode(std::optional<std::string_view> value);
  // "detail" when the trimmed value is "detail" in any case, else "standard" (also for none).
  static std::string NormalizeDetail(std::optional<std::string_view> value);

  friend bool operator==(const AutosaveGuiSettings&, const AutosaveGuiSettings&) = default;
};

}  // namespace kovra::gui
