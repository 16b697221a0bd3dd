#pragma once

#include <QLabel>

namespace kovra::gui {

// A one-line label that cuts its text with an ellipsis at the end when the text is wider than the
// label, instead of growing the window. text() is always the whole text; only the drawing is cut.
// UI thread only.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // The text as drawn at the label's current width.
  QString ShownText() const;
  // The width the label asks a layout for (0 unless set); it still shrinks to nothing when the
  // layout is short of room, as long as its size policy lets it.
  void SetPreferredWidth(int width);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int preferredWidth_ = 0;
};

}  // namespace kovra::gui
