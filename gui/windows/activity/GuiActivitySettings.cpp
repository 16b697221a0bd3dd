#include "gui/windows/activity/GuiActivitySettings.h"

#include <limits>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/LenientJson.h"

namespace kovra::gui {

namespace {

using Json = LenientJson::Json;

template <class Integer>
void ReadInteger(const Json& value, Integer& target) {
  if (value.is_number_integer() && !value.is_number_float()) {
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
        target = static_cast<Integer>(number);
      }
      return;
    }
    const auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<Integer>::min() &&
        number <= std::numeric_limits<Integer>::max()) {
      target = static_cast<Integer>(number);
    }
  }
}

void ReadBool(const Json& value, bool& target) {
  if (value.is_boolean()) target = value.get<bool>();
}

template <class Integer>
Integer InRangeOr(Integer value, Integer low, Integer high, Integer fallback) {
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

GuiActivitySettings GuiActivitySettings::Normalize() const {
  const GuiActivitySettings d;
  GuiActivitySettings n = *this;
  n.MaxCommandLineChars = InRangeOr(MaxCommandLineChars, 32, 4096, d.MaxCommandLineChars);
  n.MaxErrorMessageChars = InRangeOr(MaxErrorMessageChars, 0, 8192, d.MaxErrorMessageChars);
  n.RetentionDays = InRangeOr(RetentionDays, 0, 36500, d.RetentionDays);
  n.MaxEntries = InRangeOr(MaxEntries, 1, 10000000, d.MaxEntries);
  n.MaxDatabaseBytes = InRangeOr<std::int64_t>(MaxDatabaseBytes, 1048576, 1099511627776,
                                               d.MaxDatabaseBytes);
  n.MaxListLimit = InRangeOr(MaxListLimit, 1, 10000, d.MaxListLimit);
  n.DefaultListLimit = InRangeOr(DefaultListLimit, 1, n.MaxListLimit, d.DefaultListLimit);
  n.ShortIdChars = InRangeOr(ShortIdChars, 4, 36, d.ShortIdChars);
  n.FailureMode = "bestEffort";
  return n;
}

std::optional<GuiActivitySettings> GuiActivitySettings::TryParse(std::string_view text) {
  if (AsciiText::IsBlank(text)) return std::nullopt;
  std::string error;
  const std::optional<Json> root = LenientJson::Parse(text, error);
  if (!root) throw InvalidDataError("settings.json is not valid JSON: " + error);
  if (!root->is_object()) return std::nullopt;
  GuiActivitySettings settings;
  for (const auto& [name, value] : root->items()) {
    if (name == "enabled") ReadBool(value, settings.Enabled);
    else if (name == "pruneOnAppend") ReadBool(value, settings.PruneOnAppend);
    else if (name == "maxCommandLineChars") ReadInteger(value, settings.MaxCommandLineChars);
    else if (name == "maxErrorMessageChars") ReadInteger(value, settings.MaxErrorMessageChars);
    else if (name == "retentionDays") ReadInteger(value, settings.RetentionDays);
    else if (name == "maxEntries") ReadInteger(value, settings.MaxEntries);
    else if (name == "defaultListLimit") ReadInteger(value, settings.DefaultListLimit);
    else if (name == "maxListLimit") ReadInteger(value, settings.MaxListLimit);
    else if (name == "shortIdChars") ReadInteger(value, settings.ShortIdChars);
    else if (name == "maxDatabaseBytes") ReadInteger(value, settings.MaxDatabaseBytes);
    else if (name == "failureMode") {
      settings.FailureMode = value.is_string() ? value.get<std::string>() : "bestEffort";
    }
  }
  return settings;
}

std::string GuiActivitySettings::CreateTemplateJson(bool enabled) {
  return std::string("{\n  \"enabled\": ") + (enabled ? "true" : "false") +
         ",\n"
         "  \"maxCommandLineChars\": 256,\n"
         "  \"maxErrorMessageChars\": 512,\n"
         "  \"retentionDays\": 180,\n"
         "  \"maxEntries\": 100000,\n"
         "  \"maxDatabaseBytes\": 134217728,\n"
         "  \"defaultListLimit\": 50,\n"
         "  \"maxListLimit\": 500,\n"
         "  \"shortIdChars\": 12,\n"
         "  \"pruneOnAppend\": true,\n"
         "  \"failureMode\": \"bestEffort\"\n"
         "}\n";
}

}  // namespace kovra::gui
