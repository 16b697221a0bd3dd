#pragma once

#include <QVariant>

namespace kovra::gui {

// Whether an icon key given as text names a geometry; with `invert` set, whether it does not.
class IconKeyToBoolConverter {
 public:
  explicit IconKeyToBoolConverter(bool invert = false) : invert_(invert) {}

  bool Convert(const QVariant& value) const;
  // Converting back is not supported: always throws InvalidOperationError.
  [[noreturn]] static QVariant ConvertBack(bool value);

 private:
  bool invert_;
};

}  // namespace kovra::gui
