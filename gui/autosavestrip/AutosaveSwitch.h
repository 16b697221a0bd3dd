#pragma once

#include <QAbstractButton>

namespace kovra::gui {

// The on/off switch of the autosave strip: a 40 x 22 rounded track with a 14 x 14 knob that sits
// at the left when off (faint outline and knob) and at the right when on (accent track, bright
// knob). Checkable; drawn from the theme's brushes on every paint, so it follows a theme switch.
// UI thread only.
class AutosaveSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit AutosaveSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {40, 22}; }
  // The colour of the label beside the switch: faint when off, the hover foreground when on.
  QColor ForegroundColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra::gui
