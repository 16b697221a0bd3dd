#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace kovra::gui {

// What the autosave strip's save line says.
enum class AutosaveSaveStatus {
  Hidden = 0,
  Saving = 1,
  Saved = 2,
  NoChanges = 3,
  Failed = 4,
  Cancelled = 5,
};

// What the autosave strip's note line says.
enum class AutosaveNoteStatus {
  Hidden = 0,
  Waiting = 1,
  Off = 2,
  Noted = 3,
  Skipped = 4,
  Failed = 5,
  Cancelled = 6,
};

// How a status line's icon is coloured.
enum class AutosaveStatusVisual {
  None = 0,
  Success = 1,
  Warning = 2,
  Failure = 3,
};

// The look of one status: its word, the brush of its text (with the colour used when the theme
// has no such brush) and its icon's visual.
struct AutosaveStatusLook {
  QString Word;
  std::string_view BrushKey;
  QColor Fallback;
  AutosaveStatusVisual Visual = AutosaveStatusVisual::None;
};

// The fixed table of status words and colours of the autosave strip. Stateless.
class AutosaveStatusStyle {
 public:
  // Not meaningful for Hidden (an empty word).
  static AutosaveStatusLook Of(AutosaveSaveStatus status);
  static AutosaveStatusLook Of(AutosaveNoteStatus status);
  // The word, then a blank and the time as "HH:mm" (24-hour) when there is a time.
  static QString Text(const AutosaveStatusLook& look, const std::optional<QDateTime>& time);
  // "AutosaveStatusSuccess", "AutosaveStatusWarning", "AutosaveStatusFailure"; "" for None.
  static QString ClassOf(AutosaveStatusVisual visual);
  // The brush key an icon of that visual is drawn with.
  static std::string_view IconBrushOf(AutosaveStatusVisual visual);
  // The colour of `key` in the theme in force, else `fallback`. UI thread.
  static QColor ResolveBrush(std::string_view key, const QColor& fallback);
};

}  // namespace kovra::gui
