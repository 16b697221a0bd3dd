#pragma once

#include <QSplitter>

namespace kovra::gui {

// A horizontal splitter whose 5 px handle shows a 1 px rule in KovraBorderBrush down its middle
// (looked up at every paint, so it follows the theme) on the KovraBgBrush ground, with the
// left-right resize cursor. UI thread only.
class RuledSplitter : public QSplitter {
  Q_OBJECT

 public:
  static constexpr int kHandleWidth = 5;

  explicit RuledSplitter(QWidget* parent = nullptr);

 protected:
  QSplitterHandle* createHandle() override;
};

}  // namespace kovra::gui
