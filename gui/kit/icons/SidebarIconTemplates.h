#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <string_view>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace kovra::gui {

// One shape of a side-bar icon: its figure in canvas units, and whether it is drawn by its
// outline (style class "SideNavIconStroke", with a width and optional round caps and joins) or
// filled ("SideNavIconFill").
struct SidebarIconShape {
  QPainterPath Figure;
  bool Filled = false;
  double StrokeWidth = 0;
  bool RoundCap = false;
  bool RoundJoin = false;
};

// A side-bar icon template: a box of the given size that scales a canvas of the design size
// uniformly, holding the shapes in drawing order.
struct SidebarIconTemplate {
  std::string_view Key;
  QSizeF Box;
  QSizeF Canvas;
  std::vector<SidebarIconShape> Shapes;

  // Draws every shape in `color` (outlines and fills alike, as the side navigation button's
  // state gives it), the box scaled uniformly into `target` and centred there.
  void Paint(QPainter& painter, const QRectF& target, const QColor& color) const;
};

// The 14 outlined icons of the side navigation buttons ("SidebarIconWorkingFolderTemplate" ...
// "SidebarIconPruneTemplate"). A template is built on its first lookup (the dry-run, repair and
// prune templates take their figure from the icon geometries then) and shared afterwards; it holds
// no colour, so every button paints it in its own state colour. UI thread only.
class SidebarIconTemplates {
 public:
  // The keys in their fixed order.
  static const std::vector<std::string_view>& Keys();
  // The template of `key`, or nullptr for a key that names none.
  static const SidebarIconTemplate* Find(std::string_view key);
};

}  // namespace kovra::gui
