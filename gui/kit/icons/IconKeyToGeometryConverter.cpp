/*
 * Checks that a value holds usable text and hands it to IconGeometries::Find, which keeps
 * ownership of the path returned.
 */
#include "gui/kit/icons/IconKeyToGeometryConverter.h"

#include "core/common/KovraErrors.h"
#include "gui/kit/icons/IconGeometries.h"

namespace kovra::gui {

const QPainterPath* IconKeyToGeometryConverter::Convert(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return nullptr;
  const QString key = value.toString();
  // Trimming serves this test alone: the lookup gets the key as given, so a key with a leading
  // space finds nothing.
  if (key.trimmed().isEmpty()) return nullptr;
  return IconGeometries::Find(key.toStdString());
}

QVariant IconKeyToGeometryConverter::ConvertBack(const QPainterPath*) {
  throw InvalidOperationError("An icon geometry cannot be converted back to its key.");
}

}  // namespace kovra::gui
