/*
 * Describes the side-bar icons as lists of stroked or filled shapes and paints them in one colour.
 * Builders pairs each key with a function that makes its template from small shape helpers, and
 * SidebarIconTemplates::Find calls it at the first request and caches the outcome. Three templates
 * borrow a figure from IconGeometries, so building them may build that geometry too. Painting
 * works on the finished template alone and changes nothing in it.
 */
#include "gui/kit/icons/SidebarIconTemplates.h"

#include <QColor>
#include <QPainter>
#include <map>
#include <memory>
#include <string>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SvgPathData.h"

namespace kovra::gui {

namespace {

// The values are bits: kCapJoin is 1 + 2 = 3, so testing it against kCap and kJoin finds both set.
// kPlain leaves flat line ends and mitred corners.
enum Ends { kPlain = 0, kCap = 1, kJoin = 2, kCapJoin = 3 };

SidebarIconShape Stroke(QPainterPath figure, double width, int ends = kPlain) {
  return {std::move(figure), false, width, (ends & kCap) != 0, (ends & kJoin) != 0};
}

// The width is in the units of the template's canvas, so the same number gives a thinner line on a
// larger canvas.
SidebarIconShape PathStroke(std::string_view data, double width, int ends = kPlain) {
  return Stroke(SvgPathData::Parse(data), width, ends);
}

// The size comes before the position here and in the two helpers below, the reverse of the order
// Qt takes. RectStroke(6, 12, 10, 3, ...) spans x from 10 to 16 and y from 3 to 15.
SidebarIconShape RectStroke(double w, double h, double x, double y, double radius, double width) {
  QPainterPath figure;
  figure.addRoundedRect(x, y, w, h, radius, radius);
  return Stroke(figure, width);
}

SidebarIconShape RectFill(double w, double h, double x, double y, double radius) {
  QPainterPath figure;
  figure.addRoundedRect(x, y, w, h, radius, radius);
  // A filled shape has no outline, so its width and its cap and join flags go unread in Paint.
  return {figure, true, 0, false, false};
}

SidebarIconShape EllipseStroke(double w, double h, double x, double y, double width) {
  QPainterPath figure;
  figure.addEllipse(x, y, w, h);
  return Stroke(figure, width);
}

// A geometry of the icon table, looked up when the template is built.
QPainterPath Geometry(std::string_view key) {
  const QPainterPath* geometry = IconGeometries::Find(key);
  // A key missing from the table gives an empty path, so that shape draws nothing and the rest of
  // the icon still appears.
  return geometry ? *geometry : QPainterPath();
}

using Builder = SidebarIconTemplate (*)();

// The order of this list is the order Keys returns. Each key is written twice, here for the lookup
// and again inside the template as its Key, and the two have to match.
const std::vector<std::pair<std::string_view, Builder>>& Builders() {
  static const std::vector<std::pair<std::string_view, Builder>> builders = {
      {"SidebarIconWorkingFolderTemplate",
       [] {
         return SidebarIconTemplate{
             "SidebarIconWorkingFolderTemplate", {18, 18}, {18, 18},
             {PathStroke("M2,7.5 L2,5 Q2,4 3,4 L7.2,4 L8.5,5.5 L15,5.5 Q16,5.5 16,6.5 L16,13.5 "
                         "Q16,14.5 15,14.5 L3,14.5 Q2,14.5 2,13.5 Z",
                         1.3, kJoin)}};
       }},
      {"SidebarIconRevealTemplate",
       [] {
         return SidebarIconTemplate{
             "SidebarIconRevealTemplate", {18, 18}, {18, 18},
             {PathStroke("M3.5,3.5 H14.5 Q15.5,3.5 15.5,4.5 V13.5 Q15.5,14.5 14.5,14.5 H3.5 "
                         "Q2.5,14.5 2.5,13.5 V4.5 Q2.5,3.5 3.5,3.5 Z",
                         1.05, kJoin),
              PathStroke("M3.3,6.8 H14.7", 1.05, kCap)}};
       }},
      {"SidebarIconInitializeTemplate",
       [] {
         // This canvas is 24 units wide because the hexagon is shared with "IconInit". The circle
         // spans 9 to 15 both ways, so its centre is (12, 12) and its radius 3, the same as the
         // disc cut out of that icon.
         return SidebarIconTemplate{"SidebarIconInitializeTemplate", {18, 18}, {24, 24},
                                    {PathStroke(IconGeometries::kInitHexagonPath, 1.5, kCapJoin),
                                     EllipseStroke(6, 6, 9, 9, 1.5)}};
       }},
      {"SidebarIconSaveTemplate",
       [] {
         // The small filled bar is 1.1 wide with a corner radius of 0.55, half its width, which
         // makes its ends fully round.
         return SidebarIconTemplate{"SidebarIconSaveTemplate", {18, 18}, {18, 18},
                                    {RectStroke(12, 12, 3, 3, 2.2, 1.3),
                                     PathStroke("M6,3 L6,7 L12,7 L12,3", 1.3, kJoin),
                                     RectFill(1.1, 2.2, 9.5, 3.8, 0.55),
                                     RectStroke(8, 3.5, 5, 10, 1.1, 1.2)}};
       }},
      {"SidebarIconExtractTemplate",
       [] {
         return SidebarIconTemplate{"SidebarIconExtractTemplate", {18, 18}, {18, 18},
                                    {RectStroke(14, 10, 2, 2, 1.5, 1.3),
                                     PathStroke("M6,16 L12,16", 1.3, kCap),
                                     PathStroke("M9,12 L9,16", 1.3, kCap),
                                     PathStroke("M6,7 L9,10 L12,7", 1.3, kCapJoin)}};
       }},
      {"SidebarIconSpaceTemplate",
       [] {
         return SidebarIconTemplate{"SidebarIconSpaceTemplate", {18, 18}, {18, 18},
                                    {RectStroke(14, 14, 2, 2, 2, 1.3),
                                     PathStroke("M4,7 L14,7", 1.3, kCap),
                                     PathStroke("M4,11 L14,11", 1.3, kCap)}};
       }},
      {"SidebarIconVerifyTemplate",
       [] {
         return SidebarIconTemplate{
             "SidebarIconVerifyTemplate", {18, 18}, {18, 18},
             {PathStroke("M9,2 L3,4.8 L3,9 Q3,14 9,15.5 Q15,14 15,9 L15,4.8 Z", 1.3, kJoin),
              PathStroke("M6,9 L8,11 L12,7", 1.3, kCapJoin)}};
       }},
      {"SidebarIconDiffTemplate",
       [] {
         // The left pane ends at x = 2 + 6 = 8 and the right one starts at 10, so the three short
         // lines exactly bridge the gap between them.
         return SidebarIconTemplate{
             "SidebarIconDiffTemplate", {18, 18}, {18, 18},
             {RectStroke(6, 12, 2, 3, 1.2, 1.3), RectStroke(6, 12, 10, 3, 1.2, 1.3),
              PathStroke("M8,7 L10,7 M8,9 L10,9 M8,11 L10,11", 1.1, kCap)}};
       }},
      {"SidebarIconDryRunTemplate",
       [] {
         // The canvas has to be 24 by 24, the design box of "IconTestTube", because the borrowed
         // figure keeps its own coordinates.
         return SidebarIconTemplate{"SidebarIconDryRunTemplate", {16, 16}, {24, 24},
                                    {Stroke(Geometry("IconTestTube"), 2, kCapJoin)}};
       }},
      {"SidebarIconFuseTemplate",
       [] {
         return SidebarIconTemplate{"SidebarIconFuseTemplate", {18, 18}, {18, 18},
                                    {PathStroke("M9,2.4 L16,6.1 L9,9.8 L2,6.1 Z", 1.35, kCapJoin),
                                     PathStroke("M2.7,9.5 L9,12.6 L15.3,9.5", 1.35, kCapJoin),
                                     PathStroke("M2.7,12.5 L9,15.6 L15.3,12.5", 1.35, kCapJoin)}};
       }},
      {"SidebarIconRestoreTemplate",
       [] {
         return SidebarIconTemplate{
             "SidebarIconRestoreTemplate", {18, 18}, {18, 18},
             {PathStroke("M12,5 Q15.5,5 15.5,9 Q15.5,13 12,13 L4,13", 1.3, kCap),
              PathStroke("M7,10 L4,13 L7,16", 1.3, kCapJoin)}};
       }},
      {"SidebarIconRepairTemplate",
       [] {
         // This figure is already a closed area in a 1024-unit box, so it is filled and needs the
         // canvas of the same size.
         return SidebarIconTemplate{"SidebarIconRepairTemplate", {18, 18}, {1024, 1024},
                                    {{Geometry("IconRepairCosts"), true, 0, false, false}}};
       }},
      {"SidebarIconDeleteTemplate",
       [] {
         return SidebarIconTemplate{"SidebarIconDeleteTemplate", {18, 18}, {18, 18},
                                    {PathStroke("M3.5,5 L15.5,5", 1.3, kCap),
                                     PathStroke("M7.5,5 L7.5,3.5 L11.5,3.5 L11.5,5", 1.3, kJoin),
                                     RectStroke(9, 9.5, 5, 5.5, 1.5, 1.3),
                                     PathStroke("M8,8 L8,12 M11,8 L11,12", 1.2, kCap)}};
       }},
      {"SidebarIconPruneTemplate",
       [] {
         // The scissors are drawn with lines of 1.5 units here, where IconGeometries::Paint would
         // use 2 for the same figure.
         return SidebarIconTemplate{"SidebarIconPruneTemplate", {18, 18}, {24, 24},
                                    {Stroke(Geometry("IconCut"), 1.5, kCapJoin)}};
       }},
  };
  return builders;
}

}  // namespace

void SidebarIconTemplate::Paint(QPainter& painter, const QRectF& target,
                                const QColor& color) const {
  // The box fits into the target; the canvas fills the box.
  const double boxScale = std::min(target.width() / Box.width(), target.height() / Box.height());
  // For a square box and canvas the box size cancels out: the dry-run icon in a 32 by 32 target
  // gets 32 / 16 = 2 times 16 / 24, which is 32 / 24 = 1.33, so its lines of 2 units come out 2.67
  // pixels wide.
  const double canvasScale = std::min(Box.width() / Canvas.width(), Box.height() / Canvas.height());
  const double scale = boxScale * canvasScale;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(target.center());
  painter.scale(scale, scale);
  // Applied to the shapes first, this puts the middle of the canvas at the origin, so that scaling
  // keeps it on the target's centre.
  painter.translate(-Canvas.width() / 2, -Canvas.height() / 2);
  // Later shapes lie over earlier ones, which shows where they overlap if the colour is
  // translucent.
  for (const SidebarIconShape& shape : Shapes) {
    if (shape.Filled) {
      painter.fillPath(shape.Figure, color);
    } else {
      // The painter is already scaled, so the pen width grows and shrinks together with the
      // figure.
      painter.strokePath(shape.Figure,
                         QPen(color, shape.StrokeWidth, Qt::SolidLine,
                              shape.RoundCap ? Qt::RoundCap : Qt::FlatCap,
                              shape.RoundJoin ? Qt::RoundJoin : Qt::MiterJoin));
    }
  }
  painter.restore();
}

const std::vector<std::string_view>& SidebarIconTemplates::Keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> result;
    // Only the keys are read and no builder runs, so listing the icons builds no template.
    for (const auto& [key, builder] : Builders()) result.push_back(key);
    return result;
  }();
  return keys;
}

const SidebarIconTemplate* SidebarIconTemplates::Find(std::string_view key) {
  // Templates are kept behind pointers for the life of the program, so a button may hold on to the
  // one it was given.
  static std::map<std::string, std::unique_ptr<const SidebarIconTemplate>, std::less<>> built;
  if (const auto found = built.find(key); found != built.end()) return found->second.get();
  for (const auto& [candidate, builder] : Builders()) {
    if (candidate != key) continue;
    auto made = std::make_unique<const SidebarIconTemplate>(builder());
    // The pointer is read before ownership moves into the map, since made is empty afterwards.
    const SidebarIconTemplate* result = made.get();
    built.emplace(std::string(key), std::move(made));
    return result;
  }
  // An unknown key leaves no trace in the cache, so asking again walks the list again.
  return nullptr;
}

}  // namespace kovra::gui
