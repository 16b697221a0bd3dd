#pragma once

#include <QPainterPath>
#include <string_view>

namespace kovra::gui {

// Reads the path data of the icon tables (the SVG path syntax: M, L, H, V, C, Q, A and Z, in
// absolute and relative forms, numbers separated by blanks, commas or nothing where the sign or
// the next command letter ends a number) into a painter path. A command letter may be followed by
// several coordinate sets; after M they continue as L. Arcs become cubic curves. The path keeps
// Qt's default even-odd fill rule. Pure function; throws InvalidDataError naming the offset of
// the first character it cannot read.
class SvgPathData {
 public:
  static QPainterPath Parse(std::string_view data);
};

}  // namespace kovra::gui
