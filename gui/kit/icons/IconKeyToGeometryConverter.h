#pragma once

#include <QPainterPath>
#include <QVariant>

namespace kovra::gui {

// Turns an icon key given as text (a list row's glyph, for example) into the icon geometry it
// names. Stateless; UI thread only (the geometries are built on first lookup).
class IconKeyToGeometryConverter {
 public:
  // The geometry of a non-blank text key, or nullptr for a key that names no geometry, blank
  // text or a value that is not text.
  static const QPainterPath* Convert(const QVariant& value);
  // Converting back is not supported: always throws InvalidOperationError.
  [[noreturn]] static QVariant ConvertBack(const QPainterPath* geometry);
};

}  // namespace kovra::gui
