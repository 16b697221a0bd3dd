#pragma once

#include <QLabel>
#include <QString>

#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

// Gives a freshly made widget the object name by which its window's code and the tests find it
// and, when `classes` is not blank, replaces its style classes by the blank-separated names in
// it. Returns the widget, so a layout can name a control where it makes it. UI thread only.
template <typename Widget>
Widget* Named(Widget* widget, const char* name, const QString& classes = QString()) {
  widget->setObjectName(QString::fromLatin1(name));
  if (!classes.isEmpty()) StyleClasses::Set(*widget, classes.split(u' ', Qt::SkipEmptyParts));
  return widget;
}

// An unnamed label showing `text` with the blank-separated style classes in `classes` (none when
// blank), owned by `parent` when one is given. UI thread only.
inline QLabel* StyledLabel(const QString& text, const QString& classes, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  if (!classes.isEmpty()) StyleClasses::Set(*label, classes.split(u' ', Qt::SkipEmptyParts));
  return label;
}

}  // namespace kovra::gui
