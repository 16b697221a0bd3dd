#include "gui/read/settings/AutosaveGuiSettings.h"

#include "core/common/AsciiText.h"

namespace kovra::gui {

AutosaveGuiSettings AutosaveGuiSettings::CloneNormalized() const {
  AutosaveGuiSettings copy;
  copy.Enabled = Enabled;
  copy.AutoNoteEnabled = AutoNoteEnabled;
  copy.IntervalMinutes = NormalizeIntervalMinutes(IntervalMinutes);
  copy.ScanMode = NormalizeScanMode(ScanMode);
  copy.Detail = NormalizeDetail(Detail);
  return copy;
}

std::int32_t AutosaveGuiSettings::NormalizeIntervalMinutes(std::int32_t minutes) {
  for (const std::int32_t step : {60, 30, 15, 10, 5, 3}) {
    if (minutes >= step) return step;
  }
  return 1;
}

std::string AutosaveGuiSettings::NormalizeScanMode(std::optional<std::string_view> value) {
  return value && AsciiText::EqualsIgnoreCase(AsciiText::Trim(*value), "full") ? "full"
                                                                               : "default";
}

std::string AutosaveGuiSettings::NormalizeDetail(std::optional<std::string_view> value) {
  return value && AsciiText::EqualsIgnoreCase(AsciiText::Trim(*value), "detail") ? "detail"
                                                                                 : "standard";
}

}  // namespace kovra::gui
