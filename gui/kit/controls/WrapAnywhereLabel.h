#pragma once

#include <QLabel>

namespace kovra::gui {

// A label whose text wraps at spaces and, where a word is wider than the label (a hash, an id, a
// path), anywhere inside the word, so no text runs past the label's edge. Its height follows its
// width. text() is the whole text. UI thread only.
class WrapAnywhereLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WrapAnywhereLabel(QWidget* parent = nullptr);

  // The text's lines as drawn at `width`.
  QStringList LinesAt(int width) const;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra::gui
