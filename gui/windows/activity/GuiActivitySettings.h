#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::gui {

// The effective settings of the activity log, read from .kovra/activity/settings.json the way
// kovra reads them: unknown keys and values of the wrong type are ignored, out-of-range values
// fall back to their defaults (Normalize).
struct GuiActivitySettings {
  bool Enabled = false;
  std::int32_t MaxCommandLineChars = 256;
  std::int32_t MaxErrorMessageChars = 512;
  std::int32_t RetentionDays = 180;
  std::int32_t MaxEntries = 100000;
  std::int64_t MaxDatabaseBytes = 134217728;
  std::int32_t DefaultListLimit = 50;
  std::int32_t MaxListLimit = 500;
  std::int32_t ShortIdChars = 12;
  bool PruneOnAppend = true;
  std::string FailureMode = "bestEffort";

  static GuiActivitySettings CreateDefault() { return {}; }
  // Every value outside its range replaced by its default (MaxListLimit first, DefaultListLimit
  // then tested against it); FailureMode is always "bestEffort".
  GuiActivitySettings Normalize() const;

  // The settings of a JSON object text (comments and trailing commas allowed), not normalised;
  // none when the text is blank or its root is not an object. Throws InvalidDataError with the
  // parser's message for text that is not JSON.
  static std::optional<GuiActivitySettings> TryParse(std::string_view text);
  // The full default file with "enabled" set, as kovra's template writes it.
  static std::string CreateTemplateJson(bool enabled);

  bool operator==(const GuiActivitySettings&) const = default;
};

}  // namespace kovra::gui
