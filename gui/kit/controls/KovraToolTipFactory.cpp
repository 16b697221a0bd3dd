#include "gui/kit/controls/KovraToolTipFactory.h"

#include <QWidget>

namespace kovra::gui {

QString KovraToolTipFactory::CreateText(const QString& text) {
  // Qt wraps a tool tip only when it is rich text; escaping keeps paths like "<a>" literal.
  QString escaped = text.toHtmlEscaped();
  escaped.replace(u'\n', QStringLiteral("<br>"));
  return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

void KovraToolTipFactory::SetText(QWidget& widget, const QString& text) {
  if (text.trimmed().isEmpty()) {
    widget.setToolTip(QString());
    return;
  }
  widget.setToolTip(CreateText(text));
}

}  // namespace kovra::gui
