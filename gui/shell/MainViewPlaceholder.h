#pragma once

#include <QWidget>

namespace kovra::gui {

// The main screen's stand-in until the main view exists: an empty surface in the theme's
// background colour, so the window shows its theme from the first frame. UI thread only.
class MainViewPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit MainViewPlaceholder(QWidget* parent = nullptr);
};

}  // namespace kovra::gui
