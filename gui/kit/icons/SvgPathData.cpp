/*
 * Turns SVG path text into a QPainterPath. Parse runs a loop that takes a command letter, or keeps
 * the previous one when a number comes next, and reads that command's operands through Reader.
 * Between rounds it carries the current point, the start of the figure and the command in force.
 * Arcs go through ArcTo, which replaces them with cubic curves. Malformed text ends in an
 * InvalidDataError, and empty text gives an empty path.
 */
#include "gui/kit/icons/SvgPathData.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

namespace {

// A cursor over the text, which it does not own, so the text must outlive the reader. Every read
// first skips blanks and commas, which makes separators optional wherever the next token is clear
// without them.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  void SkipSeparators() {
    while (pos_ < data_.size() &&
           (data_[pos_] == ' ' || data_[pos_] == ',' || data_[pos_] == '\n' ||
            data_[pos_] == '\r' || data_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= data_.size();
  }
  bool NextIsNumber() {
    SkipSeparators();
    if (pos_ >= data_.size()) return false;
    const char c = data_[pos_];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  // Call this only after AtEnd has returned false, because it reads the next character without
  // checking the length.
  char Command() {
    SkipSeparators();
    const char c = data_[pos_];
    if (std::string_view("MmLlHhVvCcQqAaZz").find(c) == std::string_view::npos) Fail();
    ++pos_;
    return c;
  }
  double Number() {
    SkipSeparators();
    // from_chars accepts a minus sign but no plus, so the plus is stepped over first.
    if (pos_ < data_.size() && data_[pos_] == '+') ++pos_;
    double value = 0;
    const char* begin = data_.data() + pos_;
    const auto [end, error] = std::from_chars(begin, data_.data() + data_.size(), value);
    if (error != std::errc() || end == begin) Fail();
    // Reading stops at the first character that cannot belong to the number, so "1-2" yields 1 and
    // then -2.
    pos_ += static_cast<size_t>(end - begin);
    return value;
  }
  // Arc flags are single digits and may stand without a separator before the next number.
  bool Flag() {
    SkipSeparators();
    if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) Fail();
    return data_[pos_++] == '1';
  }
  [[noreturn]] void Fail() const {
    throw InvalidDataError("The icon path data cannot be read at offset " + std::to_string(pos_) +
                           ": \"" + std::string(data_) + "\".");
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// The endpoint form of an SVG arc converted to its centre form and drawn as cubic curves of at
// most a quarter turn each.
void ArcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotationDegrees,
           bool largeArc, bool sweep, QPointF to) {
  // Equal end points fix no centre, so nothing is drawn. This also keeps the denominator below
  // above zero.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotationDegrees * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;
  // A value above 1 means the radii are too small to reach both points, and they grow just enough.
  // From (0,0) to (10,0) with radius 3 it is 25 / 9, so the radius becomes 3 * 5 / 3 = 5.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push the numerator slightly below zero when the arc is exactly a half turn, and
  // the square root would then give NaN.
  double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
  // Two ellipses of this size pass through both points, and the sign picks the centre that suits
  // the two flags.
  if (largeArc == sweep) coefficient = -coefficient;
  const double cxp = coefficient * rx * y1 / ry;
  const double cyp = -coefficient * ry * x1 / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double start = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
  double delta = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
  // atan2 gives the turn between -180 and 180 degrees, so a full turn is added or taken off when
  // its direction disagrees with the sweep flag.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;

  const auto map = [&](double x, double y) {
    return QPointF(cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y);
  };
  // A half turn needs ceil(2) = 2 curves. The tiny amount taken off stops a rounding error just
  // above 2 from adding a third.
  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // This is the usual handle length for a cubic that follows a circular arc, about 0.5523 of the
  // radius for a quarter turn. It carries the sign of the step, so arcs in both directions work.
  const double handle = 4.0 / 3.0 * std::tan(step / 4);
  double a = start;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    const double cosA = std::cos(a), sinA = std::sin(a), cosB = std::cos(b), sinB = std::sin(b);
    // The last curve ends on the given point itself and not on a computed one, so rounding leaves
    // no gap before the next segment.
    path.cubicTo(map(cosA - handle * sinA, sinA + handle * cosA),
                 map(cosB + handle * sinB, sinB - handle * cosB),
                 i + 1 == segments ? to : map(cosB, sinB));
    a = b;
  }
}

}  // namespace

QPainterPath SvgPathData::Parse(std::string_view data) {
  QPainterPath path;
  Reader reader(data);
  QPointF current, figureStart;
  char command = 0;
  bool started = false;
  while (!reader.AtEnd()) {
    if (!reader.NextIsNumber()) {
      command = reader.Command();
      // Path data opens with a move.
      if (!started && command != 'M' && command != 'm') reader.Fail();
      started = true;
    } else if (command == 0 || command == 'Z' || command == 'z') {
      // A number needs a command to belong to, and there is none at the start of the text or after
      // a close, which takes no operands.
      reader.Fail();
    }
    const bool relative = command >= 'a' && command <= 'z';
    // The origin is fixed before any operand is read, so all the points of one relative curve
    // count from where that curve starts.
    const QPointF origin = relative ? current : QPointF();
    const auto point = [&] {
      // The coordinates are read in separate statements because C++ does not fix the order in
      // which function arguments are evaluated.
      const double x = reader.Number();
      const double y = reader.Number();
      return origin + QPointF(x, y);
    };
    switch (command) {
      case 'M':
      case 'm':
        current = figureStart = point();
        path.moveTo(current);
        // Further coordinate pairs after a move are lines.
        command = relative ? 'l' : 'L';
        break;
      case 'L':
      case 'l':
        current = point();
        path.lineTo(current);
        break;
      case 'H':
      case 'h':
        // Only x changes and y stays as it was, so the line is level.
        current.setX((relative ? current.x() : 0) + reader.Number());
        path.lineTo(current);
        break;
      case 'V':
      case 'v':
        current.setY((relative ? current.y() : 0) + reader.Number());
        path.lineTo(current);
        break;
      case 'C':
      case 'c': {
        const QPointF c1 = point();
        const QPointF c2 = point();
        current = point();
        path.cubicTo(c1, c2, current);
        break;
      }
      case 'Q':
      case 'q': {
        const QPointF control = point();
        current = point();
        path.quadTo(control, current);
        break;
      }
      case 'A':
      case 'a': {
        const double rx = reader.Number();
        const double ry = reader.Number();
        const double rotation = reader.Number();
        const bool largeArc = reader.Flag();
        const bool sweep = reader.Flag();
        const QPointF to = point();
        ArcTo(path, current, rx, ry, rotation, largeArc, sweep, to);
        current = to;
        break;
      }
      default:  // Z or z
        path.closeSubpath();
        // Closing returns to the start of the figure, so a relative command that follows counts
        // from there.
        current = figureStart;
        break;
    }
  }
  return path;
}

}  // namespace kovra::gui
