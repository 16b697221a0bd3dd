#pragma once

#include <QMainWindow>
#include <string_view>

namespace kovra::gui {

// The top-level window of the desktop program: the main view as its whole content and a title
// that carries the program's version. It opens at 990 x 690 centred on its screen and cannot be
// made smaller than 960 x 540; colours and fonts come from the application's theme. Takes
// ownership of `view`. UI thread only.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kInitialWidth = 990;
  static constexpr int kInitialHeight = 690;
  static constexpr int kMinimumWidth = 960;
  static constexpr int kMinimumHeight = 540;

  explicit MainWindow(QWidget* view, QWidget* parent = nullptr);

  // "Kovra - v" and the program's major.minor.build version; "Kovra" without a version.
  static QString BuildWindowTitle();
  // The same rule for a given version text ("1.4.2.0" shows as 1.4.2).
  static QString BuildWindowTitle(std::string_view version);
};

}  // namespace kovra::gui
