/*
 * Keeps a widget's style classes as one space-separated property; Add and Remove read the list,
 * change it and hand it to Set, which stores it and restyles the widget.
 */
#include "gui/kit/theme/StyleClasses.h"

#include <QStyle>
#include <QWidget>

namespace kovra::gui {

namespace {

constexpr const char* kProperty = "class";

}  // namespace

QStringList StyleClasses::Of(const QWidget& widget) {
  // A widget without the property yields an empty list, and doubled spaces yield no empty names.
  return widget.property(kProperty).toString().split(u' ', Qt::SkipEmptyParts);
}

bool StyleClasses::Has(const QWidget& widget, const QString& name) {
  return Of(widget).contains(name);
}

void StyleClasses::Add(QWidget& widget, const QString& name) {
  QStringList names = Of(widget);
  if (names.contains(name)) return;
  names << name;
  Set(widget, names);
}

void StyleClasses::Remove(QWidget& widget, const QString& name) {
  QStringList names = Of(widget);
  // Removing an absent name returns before Set, which spares the widget a needless polish.
  if (names.removeAll(name) == 0) return;
  Set(widget, names);
}

void StyleClasses::Set(QWidget& widget, const QStringList& names) {
  widget.setProperty(kProperty, names.join(u' '));
  // The style sheet reads the property when it polishes the widget, so polish it again.
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
  widget.update();
}

}  // namespace kovra::gui
