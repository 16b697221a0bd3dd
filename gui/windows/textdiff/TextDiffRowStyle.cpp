/*
 * Maps a line kind and a theme flag to a background and a text colour. IsLightTheme alone looks at
 * the running application; the other functions depend only on their arguments.
 */
#include "gui/windows/textdiff/TextDiffRowStyle.h"

#include <QApplication>

#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {

namespace {

// QColor::fromRgb ignores the alpha bits, so six-digit constants give opaque colours.
QColor Pick(bool light, QRgb lightColor, QRgb darkColor) {
  return QColor::fromRgb(light ? lightColor : darkColor);
}

}  // namespace

bool TextDiffRowStyle::IsLightTheme() {
  // Without an application object, or with one that is not a QApplication, the cast gives null and
  // the answer is dark.
  const auto* app = qobject_cast<const QApplication*>(QCoreApplication::instance());
  return app != nullptr && AppThemeService::IsLightApplied(*app);
}

QColor TextDiffRowStyle::BgInserted(bool light) { return Pick(light, 0xD7E9DD, 0x1D3B25); }
QColor TextDiffRowStyle::BgDeleted(bool light) { return Pick(light, 0xE9D4D7, 0x3B1D22); }
QColor TextDiffRowStyle::BgModified(bool light) { return Pick(light, 0xE8E0C2, 0x3A331B); }
QColor TextDiffRowStyle::FgChanged(bool light) { return Pick(light, 0x1F2329, 0xE7E9F0); }
QColor TextDiffRowStyle::FgNormal(bool light) { return Pick(light, 0x4E5661, 0x8D949E); }
QColor TextDiffRowStyle::FgDim(bool light) { return Pick(light, 0x66707C, 0x8892A6); }

std::pair<QColor, QColor> TextDiffRowStyle::StyleFor(LineChangeKind kind, bool light) {
  switch (kind) {
    case LineChangeKind::Deleted:
      return {BgDeleted(light), FgChanged(light)};
    case LineChangeKind::Inserted:
      return {BgInserted(light), FgChanged(light)};
    case LineChangeKind::Filler:
      // Transparent means alpha 0, which the view takes as nothing to fill.
      return {QColor(Qt::transparent), FgDim(light)};
    case LineChangeKind::Modified:
      return {BgModified(light), FgChanged(light)};
    // Shares the final return, which also serves a value outside the enum.
    case LineChangeKind::Unchanged:
      break;
  }
  return {QColor(Qt::transparent), FgNormal(light)};
}

}  // namespace kovra::gui
