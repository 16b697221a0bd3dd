/*
 * Paints one list row as a two-line card and tells the view how tall such a row is. sizeHint and
 * paint add up the same paddings, line gap and font heights, so a change to a font or a distance
 * in one must be made in the other. Text comes from the item behind the index, colours from the
 * theme at the moment of painting.
 */
#include "gui/windows/repair/RepairSetCardDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "gui/windows/repair/RepairSetListModel.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 9;
constexpr int kLineGap = 4;
constexpr int kRadius = 10;
constexpr int kBadgeGap = 8;
constexpr int kBadgeMinimumWidth = 34;

QFont MonoFont(int pixelSize, bool semiBold) {
  QFont font = AppFonts::Mono();
  font.setPixelSize(pixelSize);
  font.setWeight(semiBold ? QFont::DemiBold : QFont::Normal);
  return font;
}

}  // namespace

// The height is the same for any row: with line heights of 19 and 16 it is 9 + 19 + 4 + 16 + 9 + 6
// = 63. The width is a token 1, since paint takes the real width from option.rect.
QSize RepairSetCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  const int height = kPadY + QFontMetrics(MonoFont(14, true)).height() + kLineGap +
                     QFontMetrics(MonoFont(12, false)).height() + kPadY + kCardGap;
  return {1, height};
}

void RepairSetCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The cast needs the list model itself: behind a proxy model it would give null and the row
  // would stay unpainted. This return comes before save, so save and restore stay paired.
  const auto* model = qobject_cast<const RepairSetListModel*>(index.model());
  const RepairSetListItem* item = model ? model->ItemAt(index.row()) : nullptr;
  if (item == nullptr) return;
  const bool selected = option.state & QStyle::State_Selected;
  const bool hovered = option.state & QStyle::State_MouseOver;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The gap between cards belongs to the row's own height, so it is cut off the bottom here.
  const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
  if (selected) {
    QPainterPath face;
    face.addRoundedRect(QRectF(card), kRadius, kRadius);
    painter->fillPath(face, ThemeBrushes::Color("KovraSideNavHoverBrush"));
  }

  const QFont dateFont = MonoFont(14, true);
  const QFontMetrics dateMetrics(dateFont);
  const int left = card.left() + kPadX;
  const int right = card.right() - kPadX;
  const QRect dateBox(left, card.top() + kPadY, std::min(kDateColumnWidth, right - left),
                      dateMetrics.height());
  painter->setFont(dateFont);
  painter->setPen(ThemeBrushes::Color(selected || hovered ? "KovraSideNavHoverForegroundBrush"
                                                          : "KovraTextDimBrush"));
  painter->drawText(dateBox, Qt::AlignLeft | Qt::AlignVCenter,
                    dateMetrics.elidedText(item->SnapshotDate(), Qt::ElideRight, dateBox.width()));

  if (item->HasSnapshotMillis()) {
    const QFont millisFont = MonoFont(11, true);
    const QFontMetrics millisMetrics(millisFont);
    // The text gets 12 px of extra width but the pill is never narrower than 34: a 20 px text
    // gives 34, a 28 px text gives 40.
    const int width = std::max(kBadgeMinimumWidth, millisMetrics.horizontalAdvance(item->SnapshotMillis()) + 12);
    const int height = millisMetrics.height() + 2;
    // QRect::right() is the last pixel inside the box, hence the + 1. With left at 10 and a 200 px
    // column it is 209, so the pill starts at 218.
    const QRectF pill(dateBox.right() + 1 + kBadgeGap, dateBox.center().y() - height / 2.0 + 0.5,
                      width, height);
    QPainterPath path;
    path.addRoundedRect(pill, height / 2.0, height / 2.0);
    painter->fillPath(path, ThemeBrushes::Color("KovraControlAccentBrush"));
    painter->setFont(millisFont);
    painter->setPen(ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
    painter->drawText(pill, Qt::AlignCenter, item->SnapshotMillis());
  }

  const QFont idFont = MonoFont(12, false);
  const QFontMetrics idMetrics(idFont);
  // With the card top at 0 and a date line of 19 px, bottom() is 27 and this line starts at 32,
  // which is 9 + 19 + 4 as in sizeHint.
  const QRect idBox(left, dateBox.bottom() + 1 + kLineGap, right - left, idMetrics.height());
  painter->setFont(idFont);
  painter->setPen(ThemeBrushes::Color("KovraTextFaintBrush"));
  painter->drawText(idBox, Qt::AlignLeft | Qt::AlignVCenter,
                    idMetrics.elidedText(item->RowText(), Qt::ElideRight, idBox.width()));
  painter->restore();
}

}  // namespace kovra::gui
