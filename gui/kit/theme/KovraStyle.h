#pragma once

#include <QProxyStyle>

namespace kovra::gui {

// The program's base style: Qt's Fusion style with the arrows of combo boxes, menus, spin boxes
// and trees drawn as the program's chevron icon in the colour the theme gives the control's text,
// check boxes of style class "KovraAccentCheck" ticked in the control accent colour,
// and combo box lists drawn by the styled item delegate, the one that follows the style sheet's
// item rows, in a pop-up without a frame of its own. The theme style sheet sits on top of it. UI thread only.
class KovraStyle : public QProxyStyle {
  Q_OBJECT

 public:
  KovraStyle();

  void polish(QWidget* widget) override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

 private:
  static void DrawAccentCheckBox(const QStyleOption& option, QPainter& painter);
};

}  // namespace kovra::gui
