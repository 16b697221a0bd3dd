#pragma once

#include <QFont>
#include <QStringList>

namespace kovra::gui {

// The program's fonts, compiled into it as resources: "Font.Ui" is Geist, "Font.Mono" is
// Geist Mono, and Inter is available by name. UI thread only; Load before the first window.
class AppFonts {
 public:
  // Registers every bundled font with the font database; returns the families it added. A font
  // that cannot be loaded is skipped (Qt then falls back to a system font).
  static QStringList Load();
  static QFont Ui();
  static QFont Mono();
  // `font` at `pixelSize` pixels and `weight` (a QFont::Weight).
  static QFont Sized(QFont font, int pixelSize, int weight = QFont::Normal);
};

}  // namespace kovra::gui
