/*
 * Holds a fixed table of icon shapes, written as path text or put together from rectangles, discs
 * and boolean operations, and paints them. Entries ties each key, with its design box and paint
 * kind, to a function that builds the path. Find runs that function at the first request and keeps
 * the result until the program ends. Paint takes the box from Describe and the path from Find and
 * maps the one onto the target with the other inside it; Render is Paint on a fresh image.
 */
#include "gui/kit/icons/IconGeometries.h"

#include <QColor>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "gui/kit/icons/SvgPathData.h"

namespace kovra::gui {

namespace {

// The parsed path keeps Qt's default even-odd fill rule, so builders that need overlapping figures
// to stay solid set WindingFill or unite the parts.
QPainterPath Svg(std::string_view data) { return SvgPathData::Parse(data); }

// A group draws its members as one figure set under the even-odd rule.
QPainterPath Group(std::initializer_list<QPainterPath> members) {
  QPainterPath group;
  for (const QPainterPath& member : members) group.addPath(member);
  // Under this rule a point is filled when it lies inside an odd number of members, so nesting
  // alternates between solid and empty.
  group.setFillRule(Qt::OddEvenFill);
  return group;
}

QPainterPath Rect(double x, double y, double w, double h, double radius = 0) {
  QPainterPath path;
  if (radius > 0) {
    path.addRoundedRect(x, y, w, h, radius, radius);
  } else {
    path.addRect(x, y, w, h);
  }
  return path;
}

QPainterPath Disc(double cx, double cy, double r) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, cy), r, r);
  return path;
}

// An open line drawn as a filled band of `width` with round ends.
QPainterPath Band(const QPainterPath& line, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  // The stroker's outline can overlap itself at bends, and simplified() merges the overlaps, which
  // the even-odd rule would otherwise turn into holes.
  return stroker.createStroke(line).simplified();
}

QPainterPath Rotated(const QPainterPath& path, QPointF centre, double degrees) {
  QTransform transform;
  // Qt applies the step added last to a point first: the centre moves to the origin, the turn
  // happens there, and the centre moves back. With y pointing down, positive degrees turn
  // clockwise on the screen.
  transform.translate(centre.x(), centre.y());
  transform.rotate(degrees);
  transform.translate(-centre.x(), -centre.y());
  return transform.map(path);
}

QPainterPath SaveGeometry() {
  QPainterPath arrowsAndDrive = Svg(
      "M6.0,3.6 H8.0 V8.2 H9.0 L7.0,12.8 L5.0,8.2 H6.0 Z M11.0,3.6 H13.0 V8.2 H14.0 L12.0,12.8 "
      "L10.0,8.2 H11.0 Z M16.0,3.6 H18.0 V8.2 H19.0 L17.0,12.8 L15.0,8.2 H16.0 Z M4,14.4 H20 "
      "Q21,14.4 21,15.4 V19.6 Q21,20.6 20,20.6 H4 Q3,20.6 3,19.6 V15.4 Q3,14.4 4,14.4 Z");
  // The figures are taken as solid before the cut, whichever way their outlines run.
  arrowsAndDrive.setFillRule(Qt::WindingFill);
  const QPainterPath light = Svg(
      "M17,16.6 H19 Q19.4,16.6 19.4,17.0 V17.8 Q19.4,18.2 19,18.2 H17 Q16.6,18.2 16.6,17.8 V17.0 "
      "Q16.6,16.6 17,16.6 Z");
  // The small light on the drive becomes a real hole, so the background shows through it.
  return arrowsAndDrive.subtracted(light);
}

QPainterPath LinkGeometry() {
  // Two rounded links on the diagonal, each a ring, and a short bar joining them.
  const auto link = [](QPointF centre) {
    // The ring is 40 units thick all round: (300 - 220) / 2 along the link and (180 - 100) / 2
    // across it.
    const QPainterPath outer = Rect(centre.x() - 150, centre.y() - 90, 300, 180, 90);
    const QPainterPath inner = Rect(centre.x() - 110, centre.y() - 50, 220, 100, 50);
    return Rotated(outer.subtracted(inner), centre, -45);
  };
  // The link centres lie about 150 units from the middle of the box and the holes begin 40 units
  // from it, so a bar reaching 90 units each way crosses both rings and ends inside their holes.
  const QPainterPath bar = Rotated(Rect(256 - 90, 256 - 20, 180, 40, 20), QPointF(256, 256), -45);
  return link(QPointF(150, 362)).united(link(QPointF(362, 150))).united(bar).simplified();
}

QPainterPath QuestionGeometry() {
  QPainterPath hook = Svg(
      "M384,400 C384,320 440,272 512,272 C584,272 640,320 640,392 C640,456 592,480 552,504 "
      "C528,520 512,540 512,580 V620");
  hook.setFillRule(Qt::WindingFill);
  // The hook is an open line, so it has to become a band before it can be cut out. Its round end
  // reaches y = 620 + 42 = 662 and the dot begins at 744 - 52 = 692, which leaves a gap of 30.
  const QPainterPath mark = Band(hook, 84).united(Disc(512, 744, 52));
  return Disc(512, 512, 448).subtracted(mark);
}

QPainterPath GearGeometry() {
  // Eight teeth round a wheel with a round hole.
  constexpr int kTeeth = 8;
  QPolygonF outline;
  for (int i = 0; i < kTeeth; ++i) {
    // The teeth stand 45 degrees apart. Half a tooth is 22.5 * 0.55 = 12.375 degrees wide at the
    // tip and 22.5 * 0.8 = 18 at the foot, so 45 - 36 = 9 degrees stay free between two feet. Both
    // factors must stay below 1, or neighbouring teeth would overlap.
    const double centre = 2 * std::numbers::pi * i / kTeeth;
    const double tooth = std::numbers::pi / kTeeth * 0.55;
    const double gap = std::numbers::pi / kTeeth * 0.8;
    const auto at = [](double angle, double radius) {
      return QPointF(512 + radius * std::cos(angle), 512 + radius * std::sin(angle));
    };
    outline << at(centre - gap, 350) << at(centre - tooth, 460) << at(centre + tooth, 460)
            << at(centre + gap, 350);
  }
  // The first point is repeated because addPolygon leaves the figure open unless the polygon
  // itself ends where it began.
  outline << outline.front();
  QPainterPath wheel;
  wheel.addPolygon(outline);
  // The tooth feet at radius 350 sit 20 units inside this disc, so the rim between the teeth is
  // round at 370. Uniting the two keeps the overlap solid.
  wheel = wheel.united(Disc(512, 512, 370));
  return wheel.subtracted(Disc(512, 512, 150));
}

QPainterPath PencilGeometry() {
  QPainterPath pencil = Svg(
      "M3,21 L4.2,15.8 L16.6,3.4 Q18,2 19.4,3.4 L20.6,4.6 Q22,6 20.6,7.4 L8.2,19.8 Z "
      "M14.6,5.4 L18.6,9.4 M4.2,15.8 L8.2,19.8");
  pencil.setFillRule(Qt::WindingFill);
  // The pencil is an outline drawing kept as a filled figure: the lines become bands 1.8 units
  // wide here, and the table lists the icon as Fill so that Paint does not outline them again.
  QPainterPathStroker stroker;
  stroker.setWidth(1.8);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setCapStyle(Qt::RoundCap);
  return stroker.createStroke(pencil).simplified();
}

QPainterPath RepairToolsGeometry() {
  // A wrench and a screwdriver crossed over the box.
  const QPointF middle(512, 512);
  // Each tool is laid out upright round x = 512 and then turned about the middle of the box, the
  // wrench 45 degrees to the right and the screwdriver 45 to the left, so they cross there.
  const QPainterPath wrenchHandle = Rotated(Rect(472, 300, 80, 560, 40), middle, 45);
  // The slot starts at y = 60, above the top of the disc at 230 - 150 = 80, so it cuts right
  // through the edge and leaves two jaws. The disc ends at 380 and the handle starts at 300, so
  // they overlap by 80 and join.
  const QPainterPath wrenchHead =
      Disc(512, 230, 150).subtracted(Rect(472, 60, 80, 190, 10));
  const QPainterPath wrench = Rotated(wrenchHead, middle, 45).united(wrenchHandle);
  const QPainterPath driverShaft = Rotated(Rect(487, 120, 50, 470, 20), middle, -45);
  const QPainterPath driverHandle = Rotated(Rect(452, 590, 120, 320, 50), middle, -45);
  // Uniting the tools keeps their crossing solid, where simply adding the paths would leave a hole
  // under the even-odd rule.
  return wrench.united(driverShaft).united(driverHandle).simplified();
}

// Pairs the public description of an icon with the way to make it. The builder is a plain function
// pointer, so a lambda in the table cannot capture anything.
struct Entry {
  IconGeometryInfo info;
  QPainterPath (*build)();
};

// The order here is the order All gives out. The vector is built once and then stays unchanged, so
// pointers to its entries remain valid. A builder's coordinates must fit the design box beside its
// key, because Paint scales by that number alone.
const std::vector<Entry>& Entries() {
  using enum IconPaintKind;
  static const std::vector<Entry> entries = {
      {{"IconOpenExternal", 24, Fill},
       [] {
         return Svg("M5,5 H15 V7 H7 V17 H17 V9 H19 V19 H5 Z M14,5 H19 V10 H17 V8 L12.2,12.8 "
                    "L10.8,11.4 L15.6,6.6 H14 Z");
       }},
      {{"IconFolder", 512, Fill},
       [] {
         return Svg("M0,73 Q0,25 48,25 H190 Q206,25 217,36 L256,75 H464 Q512,75 512,123 V439 "
                    "Q512,487 464,487 H48 Q0,487 0,439 Z");
       }},
      {{"IconFile", 512, Fill},
       [] {
         // The page is nested three deep: the outer edge is filled, the inner edge empties the
         // sheet, and the text lines inside it are filled again.
         return Group({Svg("M54,128 L182,0 H418 Q458,0 458,40 V472 Q458,512 418,512 H94 "
                           "Q54,512 54,472 Z M204,30 H418 Q428,30 428,40 V472 Q428,482 418,482 "
                           "H94 Q84,482 84,472 V150 H182 Q204,150 204,128 Z"),
                       Rect(141.818, 394.181, 228.365, 21.82), Rect(141.818, 305.688, 228.365, 21.82),
                       Rect(141.818, 217.203, 228.365, 21.827),
                       Rect(262.546, 128.725, 107.636, 21.82)});
       }},
      {{"IconSearch", 512, Fill},
       [] {
         return Group({Svg("M208,32 A176,176 0 1 0 208,384 A176,176 0 1 0 208,32 Z M208,72 "
                           "A136,136 0 1 1 208,344 A136,136 0 1 1 208,72 Z"),
                       Svg("M120,200 A92,92 0 0 1 200,116 L204,140 A68,68 0 0 0 144,204 Z"),
                       Svg("M330,358 L358,330 L494,466 Q504,476 494,486 L486,494 Q476,504 466,494 "
                           "Z")});
       }},
      {{"IconLink", 512, Fill}, LinkGeometry},
      {{"IconMsgInfo", 24, Fill},
       [] {
         // The circle is written as two half arcs because an arc that ends where it starts draws
         // nothing.
         return Svg("M12,2 A10,10 0 1 0 12,22 A10,10 0 1 0 12,2 Z M11,10 H13 V18 H11 Z M11,6 H13 "
                    "V8 H11 Z");
       }},
      {{"IconMsgWarning", 24, Fill},
       [] { return Svg("M12,2 L22,20 H2 Z M11,8 H13 V14 H11 Z M11,16 H13 V18 H11 Z"); }},
      {{"IconMsgError", 24, Fill},
       [] {
         return Svg("M12,2 A10,10 0 1 0 12,22 A10,10 0 1 0 12,2 Z M8.8,8 L8,8.8 L15.2,16 L16,15.2 "
                    "Z M15.2,8 L16,8.8 L8.8,16 L8,15.2 Z");
       }},
      {{"IconMsgQuestion", 1024, Fill}, QuestionGeometry},
      {{"IconMenu", 24, Fill},
       [] {
         // The subtraction leaves a frame 1 unit thick, and the bar stands in its opening from y =
         // 6 to y = 18, the full inner height.
         return Group({Rect(4, 5, 16, 14, 4).subtracted(Rect(5, 6, 14, 12, 3)), Rect(8, 6, 1, 12)});
       }},
      {{"IconAutosaveSettings", 1024, Fill}, GearGeometry},
      {{"IconAutosaveNote", 24, Fill}, PencilGeometry},
      {{"IconFuse", 24, Stroke},
       [] {
         return Svg("M12,4 L21,8.8 L12,13.6 L3,8.8 Z M3.6,12.2 L12,16.3 L20.4,12.2 M3.6,16.2 "
                    "L12,20.3 L20.4,16.2");
       }},
      {{"IconSave", 24, Fill}, SaveGeometry},
      {{"IconSaveFull", 24, Fill}, SaveGeometry},
      {{"IconExtract", 24, Fill},
       [] { return Svg("M4,6 H14 V9 H4 Z M4,10 H14 V13 H4 Z M4,14 H14 V17 H4 Z M17,7 L22,12 L17,17 Z"); }},
      {{"IconVerify", 24, Fill},
       [] {
         return Svg("M12,2 L20,5 V13 C20,17.5 16.5,20.5 12,22 C7.5,20.5 4,17.5 4,13 V5 Z M9,12 "
                    "L11,14 L16,9 L18,11 L11,18 L7,14 Z");
       }},
      {{"IconDiff", 24, Fill},
       [] { return Svg("M4,6 H11 V18 H4 Z M13,6 H20 V18 H13 Z M12,6 H13 V18 H12 Z"); }},
      {{"IconTestTube", 24, Stroke},
       [] {
         return Svg("M9,1 V8 L3.6,18.4 Q2.4,20.8 3.4,22 Q4,23 5.6,23 H18.4 Q20,23 20.6,22 "
                    "Q21.6,20.8 20.4,18.4 L15,8 V1 M6,1 H18 M16,17 A1,1 0 1 1 14,17 A1,1 0 1 1 "
                    "16,17 Z M10,19 A1,1 0 1 1 8,19 A1,1 0 1 1 10,19 Z M5.6,14 Q8,12.6 10.5,14 "
                    "Q13,15.4 15.5,14 Q17,13.2 18.4,14");
       }},
      {{"IconDelete", 24, Fill},
       [] {
         return Svg("M12,2 A10,10 0 1 0 12,22 A10,10 0 1 0 12,2 Z M7,6 L12,11 L17,6 L18,7 L13,12 "
                    "L18,17 L17,18 L12,13 L7,18 L6,17 L11,12 L6,7 Z");
       }},
      {{"IconRun", 16, Fill},
       [] {
         // The discs of radius 8 and 6.6 leave a ring 1.4 units wide, and the triangle inside both
         // is filled as the third level.
         return Group({Disc(8, 8, 8), Disc(8, 8, 6.6), Svg("M6,11 L11,8 L6,5 L6,11 Z")});
       }},
      {{"IconCut", 24, Stroke},
       [] {
         return Svg("M9,18.5 L17,3 M15,18.5 L7,3 M9,18.5 A2.5,2.5 0 1 1 4,18.5 A2.5,2.5 0 1 1 "
                    "9,18.5 M20,18.5 A2.5,2.5 0 1 1 15,18.5 A2.5,2.5 0 1 1 20,18.5");
       }},
      {{"IconRestore", 24, Fill},
       [] {
         return Svg("M9,2 L2,7.5 L9,13 V9.5 H15 A3.5,3.5 0 0 1 15,16.5 H2 V21 H15 A8,8 0 0 0 "
                    "15,5 H9 Z");
       }},
      {{"IconRepairCosts", 1024, Fill}, RepairToolsGeometry},
      {{"IconInit", 24, Fill}, [] { return Group({Svg(IconGeometries::kInitHexagonPath), Disc(12, 12, 3)}); }},
      {{"IconSpaceCube", 24, Fill},
       [] {
         return Svg("M12,3 A6,6 0 0 1 18,9 C18,13.1 12,20 12,20 C12,20 6,13.1 6,9 A6,6 0 0 1 12,3 "
                    "Z M12,6.8 A2.2,2.2 0 1 1 12,11.2 A2.2,2.2 0 1 1 12,6.8 Z M7,20 H17 V22 H7 Z");
       }},
      {{"IconWorkspaceMarker", 24, Fill},
       [] { return Group({Disc(12, 12, 8).subtracted(Disc(12, 12, 5.5)), Disc(12, 12, 2.2)}); }},
      {{"IconChevronDown", 24, Stroke}, [] { return Svg("M6,9 L12,15 L18,9"); }},
      {{"IconChevronUp", 24, Stroke}, [] { return Svg("M6,15 L12,9 L18,15"); }},
      // A circular refresh arrow on the activity window's refresh button: an open circle about
      // 22 across whose arrow head sits at the upper right.
      {{"IconActivityRefresh", 32, Stroke},
       [] { return Svg("M26.2,12 A11,11 0 1 0 27,16 M27,5 L26.2,12 L19.2,11.2"); }},
  };
  return entries;
}

// Matches the key exactly, including case, by walking the table. If a key stood there twice, the
// first entry would win.
const Entry* FindEntry(std::string_view key) {
  for (const Entry& entry : Entries()) {
    if (entry.info.Key == key) return &entry;
  }
  return nullptr;
}

}  // namespace

const std::vector<IconGeometryInfo>& IconGeometries::All() {
  // Copies only the descriptions, so listing the icons builds no geometry.
  static const std::vector<IconGeometryInfo> table = [] {
    std::vector<IconGeometryInfo> infos;
    for (const Entry& entry : Entries()) infos.push_back(entry.info);
    return infos;
  }();
  return table;
}

const IconGeometryInfo* IconGeometries::Describe(std::string_view key) {
  const Entry* entry = FindEntry(key);
  return entry ? &entry->info : nullptr;
}

const QPainterPath* IconGeometries::Find(std::string_view key) {
  // The transparent comparator lets a string_view be looked up without making a string first. Each
  // path sits behind its own pointer, so a path already handed out stays where it is when more are
  // added.
  static std::map<std::string, std::unique_ptr<const QPainterPath>, std::less<>> built;
  if (const auto found = built.find(key); found != built.end()) return found->second.get();
  const Entry* entry = FindEntry(key);
  if (entry == nullptr) return nullptr;
  auto geometry = std::make_unique<const QPainterPath>(entry->build());
  // The raw pointer is taken before the move below, which leaves the unique_ptr empty.
  const QPainterPath* result = geometry.get();
  // The key is copied into the map because the caller's text may not live as long as the cache.
  // Unknown keys return earlier and are not remembered.
  built.emplace(std::string(key), std::move(geometry));
  return result;
}

void IconGeometries::Paint(QPainter& painter, std::string_view key, const QRectF& target,
                           const QColor& color) {
  const IconGeometryInfo* info = Describe(key);
  const QPainterPath* geometry = Find(key);
  if (info == nullptr || geometry == nullptr) return;
  // The shorter side decides, so the icon keeps its proportions: a 48 by 30 target and a 24-unit
  // box give 30 / 24 = 1.25.
  const double scale = std::min(target.width(), target.height()) / info->DesignBox;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(target.center());
  painter.scale(scale, scale);
  // This shift acts on the path first, bringing the middle of the design box to the origin. The
  // scale and the move to the target's centre follow, so spare room is split evenly on both sides.
  painter.translate(-info->DesignBox / 2.0, -info->DesignBox / 2.0);
  if (info->Kind == IconPaintKind::Fill) {
    painter.fillPath(*geometry, color);
  } else {
    // The width is in design units and grows with the box, 2 for a box of 24 and about 2.67 for
    // 32, so after scaling the line is one twelfth of the target's shorter side for either.
    QPen pen(color, 2.0 * info->DesignBox / 24.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(*geometry, pen);
  }
  // The caller's transform and render hints come back here, so several icons can be painted in a
  // row with one painter.
  painter.restore();
}

QImage IconGeometries::Render(std::string_view key, int size, const QColor& color) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before the icon is blended in.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Paint(painter, key, QRectF(0, 0, size, size), color);
  painter.end();
  return image;
}

}  // namespace kovra::gui
