/*
 * Sizes and paints three kinds of list row: section headers with a count pill, paths, and a
 * "(none)" line. Both sizeHint and paint read the row's kind from the model and branch on it,
 * using the same constants and the line heights measured once in the constructor. The two must
 * stay in step: an offset added in a Paint method needs the same pixels in sizeHint, or
 * neighbouring rows overlap. ShownText decides where a path is cut, and PaintPath draws exactly
 * that text.
 */
#include "gui/windows/treediff/DiffResultRowDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/windows/treediff/DiffResultListModel.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kSectionGap = 18;
constexpr int kHeaderGap = 8;
constexpr int kBadgeGap = 8;
constexpr int kBadgePadX = 9;
constexpr int kBadgePadY = 3;
constexpr int kRowPad = 6;
constexpr int kTextIndent = 16;
constexpr int kRowGap = 4;
constexpr int kRowRadius = 6;
// Every row below a header ends in the row gap, so a later section's header adds only the rest.
constexpr int kHeaderTopGap = kSectionGap - kRowGap;

// The opacity multiplies the alpha the theme colour already has instead of replacing it: a brush
// at alpha 0.8 asked for at 0.75 comes out at 0.6.
QColor DiffRowColor(const char* key, qreal opacity = 1.0) {
  QColor color = ThemeBrushes::Color(key);
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// A row without this role gives an invalid QVariant, whose toInt is 0, so it reads as the kind
// numbered 0.
DiffResultListModel::RowKind DiffRowKind(const QModelIndex& index) {
  return static_cast<DiffResultListModel::RowKind>(index.data(DiffResultListModel::KindRole).toInt());
}

}  // namespace

DiffResultRowDelegate::DiffResultRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), titleFont_(AppFonts::Ui()), badgeFont_(AppFonts::Ui()), pathFont_(AppFonts::Mono()) {
  titleFont_.setPixelSize(15);
  titleFont_.setWeight(QFont::DemiBold);
  badgeFont_.setPixelSize(10);
  badgeFont_.setWeight(QFont::DemiBold);
  pathFont_.setPixelSize(13);
  // The last 2 px are the pill's border, 1 px above and 1 px below. The pixel sizes must be set
  // before this point, because the metrics are taken from the fonts as they are now.
  badgeHeight_ = QFontMetrics(badgeFont_).height() + 2 * kBadgePadY + 2;
  // Taking the larger height keeps the centring offset in PaintHeader from going negative when the
  // pill is taller than the title.
  titleLine_ = std::max(QFontMetrics(titleFont_).height(), badgeHeight_);
  pathHeight_ = QFontMetrics(pathFont_).height();
}

QSize DiffResultRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The list lays the rows out at its own width: a row asks for no width of its own.
  switch (DiffRowKind(index)) {
    case DiffResultListModel::RowKind::Header: {
      const bool first = index.data(DiffResultListModel::SectionRole).toInt() == 0;
      // The terms follow PaintHeader from top to bottom: gap above, title line, gap, 1 px rule,
      // gap. The first section needs titleLine_ + 17 px, a later one 14 px more.
      return {1, (first ? 0 : kHeaderTopGap) + titleLine_ + kHeaderGap + 1 + kHeaderGap};
    }
    case DiffResultListModel::RowKind::Path:
      return {1, pathHeight_ + 2 * kRowPad + kRowGap};
    case DiffResultListModel::RowKind::None:
      return {1, pathHeight_ + kRowGap};
  }
  return {1, 1};
}

void DiffResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The view hands the same painter to one row after another, so the pen, font and antialiasing
  // set here must not leak into the next row.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  switch (DiffRowKind(index)) {
    case DiffResultListModel::RowKind::Header:
      PaintHeader(*painter, option.rect, index);
      break;
    case DiffResultListModel::RowKind::Path:
      PaintPath(*painter, option, index);
      break;
    case DiffResultListModel::RowKind::None:
      PaintNone(*painter, option.rect);
      break;
  }
  painter->restore();
}

QString DiffResultRowDelegate::ShownText(const QModelIndex& index, int rowWidth) const {
  // Must equal the width of the text rectangle in PaintPath: a 200 px row leaves 200 - 12 - 16 =
  // 172 px. At 28 px or less there is no room to measure against and the whole path is returned.
  const int width = rowWidth - 2 * kRowPad - kTextIndent;
  const QString path = index.data(Qt::DisplayRole).toString();
  return width > 0 ? QFontMetrics(pathFont_).elidedText(path, Qt::ElideRight, width) : path;
}

void DiffResultRowDelegate::PaintHeader(QPainter& painter, const QRect& rect, const QModelIndex& index) const {
  const bool first = index.data(DiffResultListModel::SectionRole).toInt() == 0;
  const int top = rect.top() + (first ? 0 : kHeaderTopGap);
  const QString title = index.data(DiffResultListModel::TitleRole).toString();
  const QString count = index.data(DiffResultListModel::CountTextRole).toString();

  painter.setFont(titleFont_);
  painter.setPen(DiffRowColor("KovraTextBrush"));
  const int titleWidth = QFontMetrics(titleFont_).horizontalAdvance(title);
  painter.drawText(QRect(rect.left(), top, titleWidth, titleLine_), Qt::AlignLeft | Qt::AlignVCenter, title);

  const int badgeWidth = QFontMetrics(badgeFont_).horizontalAdvance(count) + 2 * kBadgePadX + 2;
  // The half-pixel shift and the 1 px smaller size put the 1 px outline on pixel centres, so it
  // stays sharp under antialiasing and its outer edge spans exactly badgeWidth by badgeHeight_.
  const QRectF badge(rect.left() + titleWidth + kBadgeGap + 0.5, top + (titleLine_ - badgeHeight_) / 2 + 0.5,
                     badgeWidth - 1, badgeHeight_ - 1);
  QPainterPath pill;
  pill.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
  painter.fillPath(pill, DiffRowColor("KovraDiffBadgeBackgroundBrush"));
  painter.setPen(QPen(DiffRowColor("KovraDiffBadgeBorderBrush"), 1));
  painter.drawPath(pill);
  painter.setFont(badgeFont_);
  painter.setPen(DiffRowColor("KovraDiffBadgeTextBrush"));
  painter.drawText(badge, Qt::AlignCenter, count);

  painter.fillRect(QRect(rect.left(), top + titleLine_ + kHeaderGap, rect.width(), 1),
                   DiffRowColor("KovraBorderBrush", 0.75));
}

void DiffResultRowDelegate::PaintPath(QPainter& painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // The row gap belongs to the item's rectangle but stays unpainted, which separates the
  // highlighted faces of neighbouring rows.
  const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
  const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
  if (lit) {
    QPainterPath face;
    face.addRoundedRect(QRectF(row), kRowRadius, kRowRadius);
    painter.fillPath(face, DiffRowColor("KovraSideNavHoverBrush"));
  }
  painter.setFont(pathFont_);
  painter.setPen(lit ? DiffRowColor("KovraTextBrush") : DiffRowColor("KovraTextFaintBrush", 0.95));
  const QRect text = row.adjusted(kRowPad + kTextIndent, kRowPad, -kRowPad, -kRowPad);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ShownText(index, row.width()));
}

void DiffResultRowDelegate::PaintNone(QPainter& painter, const QRect& rect) const {
  painter.setFont(pathFont_);
  painter.setPen(DiffRowColor("KovraTextFaintBrush", 0.95));
  // The rectangle is pathHeight_ high, leaving the row gap that sizeHint added below the text
  // empty.
  painter.drawText(QRect(rect.left() + kTextIndent, rect.top(), rect.width() - kTextIndent, pathHeight_),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("(none)"));
}

}  // namespace kovra::gui
