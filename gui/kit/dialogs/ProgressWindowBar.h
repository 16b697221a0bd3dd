#pragma once

#include <QProgressBar>
#include <QVariantAnimation>

namespace kovra::gui {

// The progress dialog's thin bar, drawn by itself instead of by the style (which draws an
// indeterminate bar as a row of dashes): a track in "KovraBorderSoftBrush" and, in
// "KovraSideNavHoverForegroundBrush", either the filled part (determinate) or one segment as wide
// as the bar that slides across it from left to right every three seconds, endlessly, while the
// bar is shown and its range is 0..0 (as it is from the start). Colours are looked up on every paint, so a theme switch shows at once. UI thread.
class ProgressWindowBar : public QProgressBar {
  Q_OBJECT

 public:
  static constexpr int kSlideMs = 3000;

  explicit ProgressWindowBar(QWidget* parent = nullptr);

  bool IsIndeterminate() const { return minimum() == maximum(); }
  // The slide's clock (0..kSlideMs), for tests that draw a given moment.
  QVariantAnimation& Slide() { return slide_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation slide_;
};

}  // namespace kovra::gui
