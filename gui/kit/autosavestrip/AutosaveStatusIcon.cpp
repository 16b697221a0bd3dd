/*
 * Paints a small icon in the colour of the visual last given to SetVisual. The colour is looked up
 * at each paint and not stored, so a repaint after a theme change is enough to renew it.
 */
#include "gui/kit/autosavestrip/AutosaveStatusIcon.h"

#include <QPainter>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

AutosaveStatusIcon::AutosaveStatusIcon(std::string iconKey, QWidget* parent)
    : QWidget(parent), iconKey_(std::move(iconKey)) {
  setFixedSize(14, 14);
  StyleClasses::Add(*this, QStringLiteral("AutosaveStatusIcon"));
}

void AutosaveStatusIcon::SetVisual(AutosaveStatusVisual visual) {
  // All three classes come off first, so at most one remains whatever the visual was before.
  for (const auto other : {AutosaveStatusVisual::Success, AutosaveStatusVisual::Warning,
                           AutosaveStatusVisual::Failure}) {
    StyleClasses::Remove(*this, AutosaveStatusStyle::ClassOf(other));
  }
  if (visual != AutosaveStatusVisual::None) StyleClasses::Add(*this, AutosaveStatusStyle::ClassOf(visual));
  visual_ = visual;
  update();
}

void AutosaveStatusIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = ThemeBrushes::Color(AutosaveStatusStyle::IconBrushOf(visual_));
  // A side-bar template wins; only a key that Find does not know goes to the icon geometries.
  if (const SidebarIconTemplate* icon = SidebarIconTemplates::Find(iconKey_)) {
    icon->Paint(painter, QRectF(rect()), color);
  } else {
    IconGeometries::Paint(painter, iconKey_, QRectF(rect()), color);
  }
}

}  // namespace kovra::gui
