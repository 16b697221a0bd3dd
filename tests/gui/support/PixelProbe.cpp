#include "gui/support/PixelProbe.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace kovra::test {

QImage PixelProbe::Grab(QWidget& widget) {
  QCoreApplication::processEvents();
  return widget.grab().toImage();
}

QImage PixelProbe::OnScreen(QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (handle == nullptr || !handle->isExposed()) return {};
  return handle->screen()->grabWindow(window.winId()).toImage();
}

QColor PixelProbe::At(QWidget& widget, QPoint point) { return Grab(widget).pixelColor(point); }

bool PixelProbe::Contains(const QImage& image, const QRect& area, const QColor& color,
                          int tolerance) {
  const QRect bounded = area.intersected(image.rect());
  for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
    for (int x = bounded.left(); x <= bounded.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - color.red()) <= tolerance &&
          std::abs(pixel.green() - color.green()) <= tolerance &&
          std::abs(pixel.blue() - color.blue()) <= tolerance) {
        return true;
      }
    }
  }
  return false;
}

bool PixelProbe::OneColour(const QImage& image) {
  if (image.isNull()) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

}  // namespace kovra::test
