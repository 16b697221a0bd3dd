#include "gui/shell/MainWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace kovra::gui {

MainWindow::MainWindow(QWidget* view, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Kovra"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kInitialWidth, kInitialHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  setCentralWidget(view);
  setWindowTitle(BuildWindowTitle());
}

QString MainWindow::BuildWindowTitle() { return BuildWindowTitle(KOVRA_VERSION); }

QString MainWindow::BuildWindowTitle(std::string_view version) {
  const QStringList parts =
      QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())).split('.');
  if (version.empty() || parts.size() < 3) return QStringLiteral("Kovra");
  QStringList shown;
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const uint component = parts[i].toUInt(&ok);
    if (!ok) return QStringLiteral("Kovra");
    shown << QString::number(component);
  }
  return QStringLiteral("Kovra - v") + shown.join('.');
}

}  // namespace kovra::gui
