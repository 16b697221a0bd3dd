#pragma once

#include <QString>

class QWidget;

namespace kovra::gui {

// Tool tips in the program's look: the theme style sheet gives every tool tip its frame
// (KovraHeaderActiveBrush face, KovraBorderBrush rim, radius 6) and faint text; the texts made
// here wrap at word boundaries instead of running off the screen and show the given text as it
// is (no markup is interpreted). UI thread only.
class KovraToolTipFactory {
 public:
  // The tool tip text that shows `text` wrapped; an empty text shows as empty.
  static QString CreateText(const QString& text);
  // Sets the widget's tool tip to CreateText of `text`, or removes it when `text` is empty or
  // white space only.
  static void SetText(QWidget& widget, const QString& text);
};

}  // namespace kovra::gui
