#include "gui/kit/controls/VectorIconView.h"

#include <QPainter>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

VectorIconView::VectorIconView(std::string iconKey, std::string brushKey, QSize size, QWidget* parent)
    : QWidget(parent), iconKey_(std::move(iconKey)), brushKey_(std::move(brushKey)) {
  setFixedSize(size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VectorIconView::SetIconKey(std::string iconKey) {
  iconKey_ = std::move(iconKey);
  update();
}

void VectorIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = ThemeBrushes::Color(brushKey_);
  if (const SidebarIconTemplate* icon = SidebarIconTemplates::Find(iconKey_)) {
    icon->Paint(painter, QRectF(rect()), color);
  } else {
    IconGeometries::Paint(painter, iconKey_, QRectF(rect()), color);
  }
}

}  // namespace kovra::gui
