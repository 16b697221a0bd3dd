#pragma once

#include <QImage>
#include <QPainterPath>
#include <string_view>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace kovra::gui {

// How an icon's geometry is meant to be shown: its closed figures filled, or its open figures
// drawn by their outline.
enum class IconPaintKind { Fill, Stroke };

// One entry of the icon table: its key, the side of the square design box its coordinates use,
// and how it is shown.
struct IconGeometryInfo {
  std::string_view Key;
  int DesignBox;
  IconPaintKind Kind;
};

// The program's 29 named icon geometries ("IconOpenExternal" ... "IconChevronUp"), drawn as
// vector paths in their design box with the even-odd rule, so a figure inside another is cut out
// of it. Each geometry is built on its first lookup and the same object is returned afterwards;
// the theme never touches them (the colour is the caller's). UI thread only: the first lookup
// takes no lock.
class IconGeometries {
 public:
  // The rounded hexagon of "IconInit", which the initialise side-bar icon draws as an outline.
  static constexpr std::string_view kInitHexagonPath =
      "M3,9.11011 V14.8801 C3,17.0001 3,17.0001 5,18.3501 L10.5,21.5301 C11.33,22.0101 "
      "12.68,22.0101 13.5,21.5301 L19,18.3501 C21,17.0001 21,17.0001 21,14.8901 V9.11011 "
      "C21,7.00011 21,7.00011 19,5.65011 L13.5,2.47011 C12.68,1.99011 11.33,1.99011 10.5,2.47011 "
      "L5,5.65011 C3,7.00011 3,7.00011 3,9.11011 Z";

  // The table in its fixed order.
  static const std::vector<IconGeometryInfo>& All();
  // The table entry of `key`, or nullptr for a key that names no icon.
  static const IconGeometryInfo* Describe(std::string_view key);
  // The geometry of `key`, or nullptr for a key that names no icon.
  static const QPainterPath* Find(std::string_view key);
  // Draws the icon of `key` scaled uniformly into `target` in `color`: filled, or for a stroke
  // icon outlined 2 design units wide (of a 24-unit box) with round caps and joins. An unknown key
  // draws nothing.
  static void Paint(QPainter& painter, std::string_view key, const QRectF& target,
                    const QColor& color);
  // A square image of `size` pixels with the icon drawn in `color` on a transparent ground.
  static QImage Render(std::string_view key, int size, const QColor& color);
};

}  // namespace kovra::gui
