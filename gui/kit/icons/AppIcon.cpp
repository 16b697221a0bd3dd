/*
 * Draws the same picture afresh at seven sizes from 16 to 256 pixels, so that Qt can choose a
 * pixmap near the wanted size instead of stretching a single one.
 */
#include "gui/kit/icons/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "gui/kit/icons/IconGeometries.h"

namespace kovra::gui {

namespace {

QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath face;
  face.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
  painter.fillPath(face, QColor(0x2B, 0x5F, 0xD6));
  // At size 256 the inset is 40.96, which leaves "IconInit" a centred square of 174.08.
  const double inset = size * 0.16;
  IconGeometries::Paint(painter, "IconInit",
                        QRectF(inset, inset, size - 2 * inset, size - 2 * inset),
                        QColor(0xE6, 0xE8, 0xEB));
  painter.end();
  return pixmap;
}

}  // namespace

QIcon AppIcon::Create() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace kovra::gui
