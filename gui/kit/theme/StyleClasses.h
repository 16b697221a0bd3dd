#pragma once

#include <QStringList>

class QWidget;

namespace kovra::gui {

// The style classes of a widget: the names in its "class" property, which the theme style sheet
// selects on ([class~="KovraDim"]). Adding or removing a class restyles the widget at once, also
// while it is shown. UI thread only.
class StyleClasses {
 public:
  static QStringList Of(const QWidget& widget);
  static bool Has(const QWidget& widget, const QString& name);
  // Adds `name` when it is missing.
  static void Add(QWidget& widget, const QString& name);
  static void Remove(QWidget& widget, const QString& name);
  // Replaces every class of the widget by `names`.
  static void Set(QWidget& widget, const QStringList& names);
};

}  // namespace kovra::gui
