#include "gui/kit/controls/KovraToolTipFactory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "gui/shell/App.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::PixelProbe;

App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

QString Shown(const QString& toolTip) {
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText();
}

TEST(KovraToolTipFactoryTest, SetsTheTextAsItIsOrRemovesTheToolTip) {
  QLabel label;
  KovraToolTipFactory::SetText(label, QStringLiteral("/work/<a> & b\nsecond line"));
  EXPECT_TRUE(Qt::mightBeRichText(label.toolTip()));
  EXPECT_EQ(Shown(label.toolTip()), QStringLiteral("/work/<a> & b\nsecond line"));
  KovraToolTipFactory::SetText(label, QStringLiteral("other"));
  EXPECT_EQ(Shown(label.toolTip()), QStringLiteral("other"));
  for (const QString& blank : {QString(), QStringLiteral(""), QStringLiteral(" \t\n")}) {
    KovraToolTipFactory::SetText(label, QStringLiteral("something"));
    KovraToolTipFactory::SetText(label, blank);
    EXPECT_TRUE(label.toolTip().isEmpty());
  }
  EXPECT_EQ(Shown(KovraToolTipFactory::CreateText(QString())), QString());
}

TEST(KovraToolTipFactoryTest, ToolTipsShowTheThemeFrameAndFaintText) {
  TheApp().Initialize();
  QLabel anchor(QStringLiteral("anchor"));
  anchor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    QToolTip::showText(anchor.mapToGlobal(QPoint(4, 4)),
                       KovraToolTipFactory::CreateText(QStringLiteral("A long path to show")),
                       &anchor);
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
    }
    ASSERT_NE(tip, nullptr);
    const QImage image = PixelProbe::Grab(*tip);
    EXPECT_EQ(image.pixelColor(image.width() / 2, 0), ThemeBrushes::Color("KovraBorderBrush"));
    EXPECT_EQ(image.pixelColor(image.width() - 6, image.height() / 2),
              ThemeBrushes::Color("KovraHeaderActiveBrush"));
    EXPECT_TRUE(PixelProbe::Contains(image, image.rect().adjusted(4, 4, -4, -4),
                                     ThemeBrushes::Color("KovraTextFaintBrush")));
    QToolTip::hideText();
  }
  AppThemeService::ApplyTheme(&TheApp(), AppThemeMode::Dark);
}

}  // namespace
}  // namespace kovra::gui
