#include "gui/kit/controls/WrapAnywhereLabel.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QWidget>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(WrapAnywhereLabelTest, BreaksAtSpacesAndInsideWordsWiderThanTheLabel) {
  WrapAnywhereLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  struct Case {
    const char* name;
    QString text;
    int width;
    QStringList lines;  // empty: only checked to fit and to keep every character
  };
  const QString hash = QStringLiteral("3f1c9a0b7e2d4c6a8b0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e");
  const Case cases[] = {
      {"fits", QStringLiteral("kovra save"), 400, {QStringLiteral("kovra save")}},
      {"at a space", QStringLiteral("alpha beta gamma"),
       metrics.horizontalAdvance(QStringLiteral("alpha beta ")) + 2,
       {QStringLiteral("alpha beta"), QStringLiteral("gamma")}},
      {"a hash", hash, metrics.horizontalAdvance(hash) / 3 + 4, {}},
      {"a line break", QStringLiteral("one\ntwo"), 400, {QStringLiteral("one"), QStringLiteral("two")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label.setText(c.text);
    const QStringList lines = label.LinesAt(c.width);
    if (!c.lines.isEmpty()) {
      EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(lines.join(QString()).remove(u' '), QString(c.text).remove(u' ').remove(u'\n'));
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
    EXPECT_EQ(label.heightForWidth(c.width), static_cast<int>(lines.size()) * metrics.lineSpacing());
  }
  label.setText(hash);
  EXPECT_GE(label.LinesAt(metrics.horizontalAdvance(hash) / 3 + 4).size(), 3);
}

TEST(WrapAnywhereLabelTest, ALayoutGivesItTheHeightOfItsLinesAtItsWidth) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new WrapAnywhereLabel();
  label->setText(QString(64, QLatin1Char('a')));
  layout->addWidget(label);
  const int narrow = label->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('a'))) + 2;
  row.resize(narrow, row.heightForWidth(narrow));
  layout->activate();
  EXPECT_LE(label->width(), narrow);
  EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
  EXPECT_GE(label->height(), 4 * label->fontMetrics().lineSpacing());
}

}  // namespace
}  // namespace kovra::gui
