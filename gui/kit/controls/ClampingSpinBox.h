#pragma once

#include <QSpinBox>

namespace kovra::gui {

// A whole-number box that takes any run of digits and shows it clamped into its range (typing 30
// in a 1..22 box gives 22), where the plain box would refuse the keystroke. An emptied box stands
// for its minimum at once (and shows it when editing ends). UI thread only.
class ClampingSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit ClampingSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {}

 protected:
  QValidator::State validate(QString& text, int& position) const override;
  int valueFromText(const QString& text) const override;
};

}  // namespace kovra::gui
