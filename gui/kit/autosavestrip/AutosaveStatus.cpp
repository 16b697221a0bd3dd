/*
 * Maps autosave statuses to a word, a text brush, a fallback colour and an icon visual, and
 * visuals to a style class and an icon brush. Both status overloads share the same small builders,
 * so a failed or cancelled save looks like a failed or cancelled note. A look carries a brush key
 * and not a finished colour, so its user calls ResolveBrush again after a theme change.
 */
#include "gui/kit/autosavestrip/AutosaveStatus.h"

#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// Used for a status text when the theme has no valid colour for the key it is paired with below.
const QColor kFaint(0x9A, 0xA4, 0xAF);
const QColor kSuccess(0x5D, 0xAE, 0x76);
const QColor kFailure(0xD0, 0x6A, 0x63);
const QColor kWarning(0xF3, 0xD7, 0xA6);

// The key is a view of a string literal, so a look can be copied and kept for any length of time.
AutosaveStatusLook Faint(const char* word) {
  return {QString::fromLatin1(word), "KovraTextFaintBrush", kFaint, AutosaveStatusVisual::None};
}
AutosaveStatusLook Success(const char* word) {
  return {QString::fromLatin1(word), "KovraStatusSuccessBrush", kSuccess, AutosaveStatusVisual::Success};
}
AutosaveStatusLook Failure() {
  return {QStringLiteral("Failed"), "KovraStatusFailureBrush", kFailure, AutosaveStatusVisual::Failure};
}
AutosaveStatusLook Cancelled() {
  return {QStringLiteral("Cancelled"), "KovraWarningTextBrush", kWarning, AutosaveStatusVisual::Warning};
}

}  // namespace

AutosaveStatusLook AutosaveStatusStyle::Of(AutosaveSaveStatus status) {
  switch (status) {
    case AutosaveSaveStatus::Hidden:
      // Leaves the brush key empty, which AutosaveStrip takes as nothing to colour.
      return {};
    case AutosaveSaveStatus::Saving:
      return Faint("Saving...");
    case AutosaveSaveStatus::Saved:
      return Success("Saved");
    case AutosaveSaveStatus::NoChanges:
      return Faint("No changes");
    case AutosaveSaveStatus::Failed:
      return Failure();
    case AutosaveSaveStatus::Cancelled:
      return Cancelled();
  }
  // Reached only by a value outside the enumeration, which then looks like Hidden.
  return {};
}

AutosaveStatusLook AutosaveStatusStyle::Of(AutosaveNoteStatus status) {
  switch (status) {
    case AutosaveNoteStatus::Hidden:
      return {};
    case AutosaveNoteStatus::Waiting:
      return Faint("Waiting...");
    case AutosaveNoteStatus::Off:
      return Faint("Off");
    case AutosaveNoteStatus::Noted:
      return Success("Noted");
    case AutosaveNoteStatus::Skipped:
      return Faint("Skipped");
    case AutosaveNoteStatus::Failed:
      return Failure();
    case AutosaveNoteStatus::Cancelled:
      return Cancelled();
  }
  return {};
}

QString AutosaveStatusStyle::Text(const AutosaveStatusLook& look,
                                  const std::optional<QDateTime>& time) {
  // A look of "Saved" with a time of 10:59 gives "Saved 10:59"; "Saving..." without one stays as
  // it is.
  if (!time) return look.Word;
  return look.Word + QLatin1Char(' ') + time->toString(QStringLiteral("HH:mm"));
}

QString AutosaveStatusStyle::ClassOf(AutosaveStatusVisual visual) {
  switch (visual) {
    case AutosaveStatusVisual::None:
      return {};
    case AutosaveStatusVisual::Success:
      return QStringLiteral("AutosaveStatusSuccess");
    case AutosaveStatusVisual::Warning:
      return QStringLiteral("AutosaveStatusWarning");
    case AutosaveStatusVisual::Failure:
      return QStringLiteral("AutosaveStatusFailure");
  }
  return {};
}

// Unlike ClassOf, None has a value here too, because the icon is painted whatever its visual is.
std::string_view AutosaveStatusStyle::IconBrushOf(AutosaveStatusVisual visual) {
  switch (visual) {
    case AutosaveStatusVisual::None:
      return "KovraTextFaintBrush";
    case AutosaveStatusVisual::Success:
      return "KovraStatusSuccessBrush";
    case AutosaveStatusVisual::Warning:
      return "KovraWarningTextBrush";
    case AutosaveStatusVisual::Failure:
      return "KovraStatusFailureBrush";
  }
  return "KovraTextFaintBrush";
}

QColor AutosaveStatusStyle::ResolveBrush(std::string_view key, const QColor& fallback) {
  const QColor color = ThemeBrushes::Color(key);
  return color.isValid() ? color : fallback;
}

}  // namespace kovra::gui
