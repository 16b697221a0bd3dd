#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace kovra::test {

// Looks at what a widget shows: grabs it after the pending events (a theme switch and a
// restyle reach open widgets through posted events, as in the running program) and finds colours
// in the picture.
class PixelProbe {
 public:
  // The widget as drawn now.
  static QImage Grab(QWidget& widget);
  // The top-level window `window` as the window system shows it: what its last paint put on the
  // screen, which a window that was never painted after its exposure lacks (Grab paints the
  // widget anew and cannot tell). Null while the window is not exposed.
  static QImage OnScreen(QWidget& window);
  // The colour at `point` of `widget`'s grab.
  static QColor At(QWidget& widget, QPoint point);
  // Whether some pixel of `area` of `image` is `color` within `tolerance` per channel (text and
  // outlines are anti-aliased, but their strokes hold pixels of the full colour).
  static bool Contains(const QImage& image, const QRect& area, const QColor& color,
                       int tolerance = 3);
  // Whether every pixel of `image` has one colour: nothing was drawn into it (or it is empty).
  static bool OneColour(const QImage& image);
};

}  // namespace kovra::test
