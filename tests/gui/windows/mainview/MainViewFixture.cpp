/*
 * Finds menu actions by their shown text and clicks list cards, so that tests drive the view
 * through the widgets a user would touch.
 */
#include "gui/windows/mainview/MainViewFixture.h"

#include <QLabel>

namespace kovra::test {

namespace {

// Takes one path entry per menu level. The first matching submenu is final: a later item with the
// same text is not tried. The path must not be empty.
QAction* Walk(const QList<QAction*>& actions, QStringList path) {
  const QString head = path.takeFirst();
  for (QAction* action : actions) {
    if (action->text().remove(u'&') != head) continue;
    if (path.isEmpty()) return action;
    if (action->menu() != nullptr) return Walk(action->menu()->actions(), path);
  }
  return nullptr;
}

}  // namespace

QString MainViewFixture::Text(const char* label) { return Find<QLabel>(label).text(); }

QAction* MainViewFixture::MenuItem(const QStringList& path) {
  QAction* action = Walk(Find<QMenuBar>("HeaderMenu").actions(), path);
  EXPECT_NE(action, nullptr) << path.join(" > ").toStdString();
  return action;
}

QAction* MainViewFixture::CardMenuItem(const QStringList& path) {
  QAction* action = Walk(Find<QMenu>("SnapshotMenu").actions(), path);
  EXPECT_NE(action, nullptr) << path.join(" > ").toStdString();
  return action;
}

// visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
// list.
void MainViewFixture::ClickCard(int row) {
  QListView& list = List();
  const QRect card = list.visualRect(list.model()->index(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, card.center());
}

}  // namespace kovra::test
