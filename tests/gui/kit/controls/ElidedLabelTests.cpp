#include "gui/kit/controls/ElidedLabel.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QWidget>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

const QChar kEllipsis(0x2026);

TEST(ElidedLabelTest, ACutTextEndsInAnEllipsisAndTheWholeTextStays) {
  const QString id = QStringLiteral("20261218T042907350Z_0193-with-a-long-tail");
  ElidedLabel label;
  label.setText(id);
  const int whole = label.fontMetrics().horizontalAdvance(id);
  struct Case {
    int width;
    bool cut;
  };
  for (const Case c : {Case{whole + 20, false}, Case{whole / 2, true}, Case{12, true}}) {
    SCOPED_TRACE(c.width);
    label.resize(c.width, label.sizeHint().height());
    EXPECT_EQ(label.text(), id);
    if (c.cut) {
      EXPECT_TRUE(label.ShownText().endsWith(kEllipsis)) << label.ShownText().toStdString();
      EXPECT_LE(label.fontMetrics().horizontalAdvance(label.ShownText()), c.width);
    } else {
      EXPECT_EQ(label.ShownText(), id);
    }
  }
}

TEST(ElidedLabelTest, APreferredWidthIsAskedForAndGivenUpWhenRoomIsShort) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* label = new ElidedLabel();
  label->setText(QStringLiteral("0123456789abcdef0123456789abcdef"));
  label->SetPreferredWidth(150);
  label->setMaximumWidth(150);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(label);
  layout->addStretch(1);
  EXPECT_EQ(label->sizeHint().width(), 150);
  EXPECT_EQ(label->minimumSizeHint().width(), 0);
  for (const auto& [width, expected] : {std::pair{400, 150}, std::pair{90, 90}}) {
    layout->setGeometry(QRect(0, 0, width, 30));
    EXPECT_EQ(label->width(), expected) << width;
  }
}

}  // namespace
}  // namespace kovra::gui
