#pragma once

#include <string>

namespace kovra::gui {

// One entry of a palette: a colour resource key and its value, "#RRGGBB" or "#AARRGGBB".
struct ThemeColor {
  std::string Key;
  std::string Value;

  friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

}  // namespace kovra::gui
