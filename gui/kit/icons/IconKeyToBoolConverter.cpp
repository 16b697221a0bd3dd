/*
 * Reports whether IconKeyToGeometryConverter finds a geometry for a value, flipped when the
 * converter is inverted.
 */
#include "gui/kit/icons/IconKeyToBoolConverter.h"

#include "core/common/KovraErrors.h"
#include "gui/kit/icons/IconKeyToGeometryConverter.h"

namespace kovra::gui {

bool IconKeyToBoolConverter::Convert(const QVariant& value) const {
  // Blank text and values that are not text count as no icon, so an inverted converter returns
  // true for them.
  return (IconKeyToGeometryConverter::Convert(value) != nullptr) != invert_;
}

QVariant IconKeyToBoolConverter::ConvertBack(bool) {
  throw InvalidOperationError("Whether an icon exists cannot be converted back to its key.");
}

}  // namespace kovra::gui
