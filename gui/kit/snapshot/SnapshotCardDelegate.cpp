#include "gui/kit/snapshot/SnapshotCardDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kSnapshotCardPadX = 10;
constexpr int kSnapshotCardPadY = 9;
constexpr int kSnapshotCardLineGap = 4;
constexpr int kSnapshotCardRadius = 10;

QFont DateFont() {
  QFont font = AppFonts::Mono();
  font.setPixelSize(14);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont MillisFont() {
  QFont font = AppFonts::Mono();
  font.setPixelSize(11);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont IdFont() {
  QFont font = AppFonts::Mono();
  font.setPixelSize(12);
  return font;
}

}  // namespace

SnapshotCardDelegate::SnapshotCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize SnapshotCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  const int height = kSnapshotCardPadY + QFontMetrics(DateFont()).height() + kSnapshotCardLineGap +
                     QFontMetrics(IdFont()).height() + kSnapshotCardPadY + kCardGap;
  // The list lays the cards out at its own width: a card asks for no width of its own.
  return {1, height};
}

void SnapshotCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto* model = qobject_cast<const SnapshotListModel*>(index.model());
  const SnapshotListItem* item = model ? model->ItemAt(index.row()) : nullptr;
  if (item == nullptr) return;
  const QString role = index.data(SelectionRoleItemDelegate::kRole).toString();
  const bool selected = option.state & QStyle::State_Selected;
  const bool hovered = option.state & QStyle::State_MouseOver;
  const bool secondary = selected && role == QStringLiteral("KovraSecondary");

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
  if (selected) {
    QPainterPath face;
    face.addRoundedRect(QRectF(card), kSnapshotCardRadius, kSnapshotCardRadius);
    painter->fillPath(face, ThemeBrushes::Color(secondary ? "KovraSecondarySubtleSelectionBrush"
                                                          : "KovraSideNavHoverBrush"));
  }

  const char* dateBrush = "KovraTextDimBrush";
  if (secondary) {
    dateBrush = hovered ? "KovraSideNavHoverForegroundBrush" : "KovraAccentBrush";
  } else if (selected || hovered) {
    dateBrush = "KovraSideNavHoverForegroundBrush";
  }
  const QFont dateFont = DateFont();
  const QFontMetrics dateMetrics(dateFont);
  const int left = card.left() + kSnapshotCardPadX;
  const int right = card.right() - kSnapshotCardPadX;
  const QRect dateBox(left, card.top() + kSnapshotCardPadY, std::min(kDateColumnWidth, right - left),
                      dateMetrics.height());
  painter->setFont(dateFont);
  painter->setPen(ThemeBrushes::Color(dateBrush));
  painter->drawText(dateBox, Qt::AlignLeft | Qt::AlignVCenter,
                    dateMetrics.elidedText(item->ListDateText(), Qt::ElideRight, dateBox.width()));

  if (item->HasListMillis()) {
    const QFont millisFont = MillisFont();
    const QFontMetrics millisMetrics(millisFont);
    const int width = std::max(34, millisMetrics.horizontalAdvance(item->ListMillisText()) + 12);
    const int height = millisMetrics.height() + 2;
    const QRectF pill(dateBox.right() + 1 + 8, dateBox.center().y() - height / 2.0 + 0.5, width,
                      height);
    QPainterPath path;
    path.addRoundedRect(pill, height / 2.0, height / 2.0);
    painter->fillPath(path, ThemeBrushes::Color("KovraControlAccentBrush"));
    painter->setFont(millisFont);
    painter->setPen(ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
    painter->drawText(pill, Qt::AlignCenter, item->ListMillisText());
  }

  const QFont idFont = IdFont();
  const QFontMetrics idMetrics(idFont);
  const QRect idBox(left, dateBox.bottom() + 1 + kSnapshotCardLineGap, right - left, idMetrics.height());
  painter->setFont(idFont);
  painter->setPen(ThemeBrushes::Color("KovraTextFaintBrush"));
  painter->drawText(idBox, Qt::AlignLeft | Qt::AlignVCenter,
                    idMetrics.elidedText(QString::fromStdString(item->SnapshotId()),
                                         Qt::ElideRight, idBox.width()));
  painter->restore();
}

}  // namespace kovra::gui
