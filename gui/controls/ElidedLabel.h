#pragma once

#include <QLabel>

namespace kovra::gui {

// A one-line label that gives up width freely and cuts its text with an ellipsis at the right
// when it does not fit; text() stays the full text. Styled like any label (colour, font).
// UI thread only.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // The text as it is drawn at the current width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra::gui
