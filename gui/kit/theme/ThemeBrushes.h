#pragma once

#include <QColor>
#include <string_view>
#include <vector>

class QApplication;

namespace kovra::gui {

// One brush resource: its key and the colour key of the palette it paints with; an empty colour
// key marks a fixed, fully transparent brush (#00FFFFFF) that no theme switch changes.
struct ThemeBrush {
  std::string_view Key;
  std::string_view ColorKey;
};

// The 56 brush resources every window paints with: the 35 theme brushes ("KovraBgBrush" ...) and
// the 21 replacements for the colours of menus and text fields. A brush holds no colour of its
// own: it is resolved against the application's current palette on every lookup, so whatever
// paints with a brush key follows a theme switch. UI thread only.
class ThemeBrushes {
 public:
  // The table in its fixed order.
  static const std::vector<ThemeBrush>& All();
  // The brush of `key`, or nullptr for a key that names none.
  static const ThemeBrush* Find(std::string_view key);
  // The colour `key` paints with under the palette last applied to `app`; an invalid colour for a
  // key that names no brush.
  static QColor Color(const QApplication& app, std::string_view key);
  // The same for the running application.
  static QColor Color(std::string_view key);
};

}  // namespace kovra::gui
