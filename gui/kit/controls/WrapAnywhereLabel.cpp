#include "gui/kit/controls/WrapAnywhereLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>

namespace kovra::gui {

namespace {

// The lines of `text` laid out no wider than `width`; a line feed always starts a new line.
QStringList WrapAnywhereLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    const qsizetype before = lines.size();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1, width));
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() == before) lines << QString();
  }
  return lines;
}

}  // namespace

WrapAnywhereLabel::WrapAnywhereLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QStringList WrapAnywhereLabel::LinesAt(int width) const { return WrapAnywhereLines(text(), font(), width); }

bool WrapAnywhereLabel::hasHeightForWidth() const { return true; }

int WrapAnywhereLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  return static_cast<int>(LinesAt(inner).size()) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
  return QSize(0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom());
}

QSize WrapAnywhereLabel::sizeHint() const {
  const int width = std::max(this->width(), 1);
  return QSize(0, heightForWidth(width));
}

void WrapAnywhereLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  const QRect area = contentsRect();
  const int spacing = fontMetrics().lineSpacing();
  int top = area.top();
  for (const QString& line : LinesAt(area.width())) {
    style()->drawItemText(&painter, QRect(area.left(), top, area.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter,
                          palette(), isEnabled(), line, foregroundRole());
    top += spacing;
  }
}

}  // namespace kovra::gui
