/*
 * Draws a push button in which the style paints only the face, and the icon and label are then
 * painted on top in one shared colour. The icon key is looked up in two icon sets, and a key found
 * in neither counts as no icon in both size and painting. Buttons with certain style classes start
 * their content at the left and may shrink below their label's width.
 */
#include "gui/kit/controls/VectorIconButton.h"

#include <algorithm>

#include <QStyleOptionButton>
#include <QStylePainter>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/theme/KovraThemeStyleSheet.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

VectorIconButton::VectorIconButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
  // Makes Qt repaint on pointer enter and leave, which ContentColor relies on.
  setAttribute(Qt::WA_Hover);
}

void VectorIconButton::SetIconKey(std::string key) {
  iconKey_ = std::move(key);
  // Gaining or losing an icon changes sizeHint, so the layout must ask again.
  updateGeometry();
  update();
}

QColor VectorIconButton::ContentColor() const {
  const bool hovered = testAttribute(Qt::WA_UnderMouse);
  return ThemeBrushes::Color(KovraThemeStyleSheet::ContentBrush(*this, hovered, isDown()));
}

QSize VectorIconButton::sizeHint() const {
  const QSize base = QPushButton::sizeHint();
  return HasIcon() ? QSize(base.width() + kIconSize + kIconSpacing, base.height()) : base;
}

QSize VectorIconButton::minimumSizeHint() const {
  const QSize base = QPushButton::minimumSizeHint();
  // A zero minimum width lets a narrow pane squeeze the button; paintEvent then elides the label.
  return LeftAligned() ? QSize(0, base.height()) : base;
}

void VectorIconButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Taken before the option is cleared, or the label would be lost.
  const QString label = option.text;
  // The style draws the face for the current state; icon and label follow in one colour.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const QColor color = ContentColor();
  const int textWidth = label.isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
  const int iconWidth = HasIcon() ? kIconSize : 0;
  const int gap = HasIcon() && !label.isEmpty() ? kIconSpacing : 0;
  // The clamp keeps content wider than the button from starting left of the content area.
  int x = content.left();
  // An icon without its label (a closed side pane) sits in the middle of the button.
  if (!LeftAligned() || label.isEmpty()) x += std::max(0, (content.width() - iconWidth - gap - textWidth) / 2);

  if (HasIcon()) {
    // QRect::center rounds down: for top 0 and height 20 it gives 9, and adding 1 gives the true
    // middle, 10.
    const QRectF iconBox(x, content.center().y() + 1 - kIconSize / 2.0, kIconSize, kIconSize);
    if (const SidebarIconTemplate* icon = SidebarIconTemplates::Find(iconKey_)) {
      icon->Paint(painter, iconBox, color);
    } else {
      IconGeometries::Paint(painter, iconKey_, iconBox, color);
    }
    x += iconWidth + gap;
  }
  if (!label.isEmpty()) {
    // QRect::right is the last pixel inside, hence the 1: with right 89 and x 34 the text gets 56
    // px.
    const QRect textBox(x, content.top(), std::max(0, content.right() + 1 - x), content.height());
    painter.setPen(color);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                     fontMetrics().elidedText(label, Qt::ElideRight, textBox.width()));
  }
}

bool VectorIconButton::HasIcon() const {
  return SidebarIconTemplates::Find(iconKey_) != nullptr ||
         IconGeometries::Find(iconKey_) != nullptr;
}

bool VectorIconButton::LeftAligned() const {
  return StyleClasses::Has(*this, QStringLiteral("SideNavButton")) ||
         StyleClasses::Has(*this, QStringLiteral("RepairActionFlyoutButton"));
}

}  // namespace kovra::gui
