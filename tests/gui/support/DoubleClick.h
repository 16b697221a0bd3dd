#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

namespace kovra::test {

// A whole double click with the left button on `widget` at `at` (its centre when null). QTest's
// mouseDClick on a widget sends the double-click press alone and keeps the button down in its
// own state, so every later mouseMove of the process would drag instead of hover; the release
// ends the click as a real one ends.
inline void DoubleClick(QWidget* widget, QPoint at = QPoint()) {
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

}  // namespace kovra::test
