#pragma once

#include <QComboBox>

namespace kovra::gui {

// A combo box whose closed box cuts the current text with an ellipsis at the end when it is
// wider than the box, instead of clipping it through a character. The items keep their whole
// text; the drop-down list elides its own rows. UI thread only.
class ElidedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidedComboBox(QWidget* parent = nullptr);

  // The current text as the closed box draws it at its current width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextRect(const QStyleOptionComboBox& option) const;
};

}  // namespace kovra::gui
