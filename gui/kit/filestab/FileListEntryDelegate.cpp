#include "gui/kit/filestab/FileListEntryDelegate.h"

#include <QPainter>

#include "gui/kit/filestab/FileListModel.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kMarginX = 10;
constexpr int kMarginY = 6;
constexpr int kIconSize = 16;
constexpr int kIconGap = 8;
constexpr int kSizeGap = 10;

QColor ThemeOr(std::string_view key, const QColor& fallback) {
  const QColor colour = ThemeBrushes::Color(key);
  return colour.isValid() ? colour : fallback;
}

}  // namespace

FileListEntryDelegate::FileListEntryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void FileListEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The row's face is drawn here: the style's own selected face is a gradient, and every selected
  // row of the list, secondary ones included, shows the one selection colour.
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    painter->fillRect(option.rect, ThemeOr("KovraSideNavHoverBrush", option.palette.color(QPalette::Highlight)));
  } else if (option.state & QStyle::State_MouseOver) {
    painter->fillRect(option.rect, ThemeOr("KovraHeaderHoverBrush", option.palette.color(QPalette::AlternateBase)));
  }

  const QRect inner = option.rect.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
  const QString glyph = index.data(FileListModel::kGlyphRole).toString();
  const QString name = index.data(Qt::DisplayRole).toString();
  const QString size = index.data(FileListModel::kSizeTextRole).toString();
  const QColor text = ThemeOr("KovraTextBrush", option.palette.color(QPalette::Text));

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF icon(inner.left(), inner.center().y() - kIconSize / 2.0 + 0.5, kIconSize, kIconSize);
  IconGeometries::Paint(*painter, glyph.toStdString(), icon,
                        ThemeOr("KovraTextDimBrush", option.palette.color(QPalette::PlaceholderText)));
  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  const int sizeWidth = size.isEmpty() ? 0 : metrics.horizontalAdvance(size);
  const QRect sizeRect(inner.right() - sizeWidth + 1, inner.top(), sizeWidth, inner.height());
  const int nameLeft = inner.left() + kIconSize + kIconGap;
  const int nameRight = size.isEmpty() ? inner.right() : sizeRect.left() - kSizeGap;
  const QRect nameRect(nameLeft, inner.top(), std::max(0, nameRight - nameLeft + 1), inner.height());
  painter->setPen(text);
  painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    metrics.elidedText(name, Qt::ElideRight, nameRect.width()));
  if (!size.isEmpty()) {
    painter->setPen(ThemeOr("KovraTextFaintBrush", option.palette.color(QPalette::PlaceholderText)));
    painter->drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight, size);
  }
  painter->restore();
}

QSize FileListEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QFontMetrics metrics(option.font);
  const int width = kMarginX + kIconSize + kIconGap + metrics.horizontalAdvance(index.data().toString()) +
                    kSizeGap + metrics.horizontalAdvance(index.data(FileListModel::kSizeTextRole).toString()) +
                    kMarginX;
  return QSize(width, kMarginY + std::max(kIconSize, metrics.height()) + kMarginY);
}

}  // namespace kovra::gui
