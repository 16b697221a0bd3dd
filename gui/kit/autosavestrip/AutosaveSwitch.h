#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace kovra::gui {

// The on/off switch of the autosave strip: a 40 x 22 rounded track with a 14 x 14 knob that sits
// at the left when off (faint outline and knob) and at the right when on (accent track, bright
// knob). A change of state moves the knob and blends the colours over 140 ms. Checkable; drawn
// from the theme's brushes on every paint, so it follows a theme switch. UI thread only.
class AutosaveSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kTransitionMs = 140;

  explicit AutosaveSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {40, 22}; }
  // The colour of the label beside the switch: faint when off, the hover foreground when on.
  QColor ForegroundColor() const;
  // Where the knob is drawn now: 0 at the off place, 1 at the on place.
  double KnobProgress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation transition_;
  double progress_ = 0.0;
};

}  // namespace kovra::gui
