#include "gui/kit/theme/AppFonts.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace kovra::gui {

QStringList AppFonts::Load() {
  QStringList families;
  QDirIterator fonts(QStringLiteral(":/fonts"), QDir::Files, QDirIterator::Subdirectories);
  while (fonts.hasNext()) {
    const int id = QFontDatabase::addApplicationFont(fonts.next());
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!families.contains(family)) families << family;
    }
  }
  return families;
}

QFont AppFonts::Ui() { return QFont(QStringLiteral("Geist"), 10); }

QFont AppFonts::Mono() { return QFont(QStringLiteral("Geist Mono"), 10); }

QFont AppFonts::Sized(QFont font, int pixelSize, int weight) {
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace kovra::gui
