#include "gui/kit/controls/VectorIconButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>

#include "gui/shell/App.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::PixelProbe;

App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

// A column of buttons in a window, as the side navigation places them.
class VectorIconButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheApp().Initialize();
    layout_ = new QVBoxLayout(&window_);
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  void TearDown() override { AppThemeService::ApplyTheme(&TheApp(), AppThemeMode::Dark); }

  VectorIconButton* Add(const QString& text, const QStringList& classes, std::string icon) {
    auto* button = new VectorIconButton(text);
    StyleClasses::Set(*button, classes);
    button->SetIconKey(std::move(icon));
    layout_->addWidget(button);
    return button;
  }
  void Show() {
    window_.resize(220, 200);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  static void Hover(QWidget& widget) {
    QTest::mouseMove(&widget, widget.rect().center());
    QCoreApplication::processEvents();
  }
  // Icon pixels sit in the 16 x 16 box after the button's left padding.
  static bool IconShows(VectorIconButton& button, const QColor& color) {
    const QImage image = PixelProbe::Grab(button);
    return PixelProbe::Contains(image, QRect(8, button.height() / 2 - 8, 16, 16), color);
  }

  QDialog window_;
  QVBoxLayout* layout_ = nullptr;
};

TEST_F(VectorIconButtonTest, SideNavigationButtonsLightUpFaceIconAndLabelTogether) {
  VectorIconButton* save =
      Add(QStringLiteral("Save"), {QStringLiteral("SideNavButton")}, "SidebarIconSaveTemplate");
  VectorIconButton* remove =
      Add(QStringLiteral("Delete"), {QStringLiteral("SideNavButton"), QStringLiteral("SideNavDangerButton")},
          "SidebarIconDeleteTemplate");
  Show();
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    // At rest both look alike: no face, everything faint.
    for (VectorIconButton* button : {save, remove}) {
      EXPECT_EQ(button->height(), 32);
      EXPECT_EQ(button->width(), window_.width());
      EXPECT_EQ(button->ContentColor(), ThemeBrushes::Color("KovraTextFaintBrush"));
      EXPECT_TRUE(IconShows(*button, ThemeBrushes::Color("KovraTextFaintBrush")));
      EXPECT_EQ(PixelProbe::At(window_, button->geometry().topLeft() + QPoint(100, 16)),
                ThemeBrushes::Color("KovraBgBrush"));
    }

    Hover(*save);
    EXPECT_EQ(save->ContentColor(), ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
    EXPECT_TRUE(IconShows(*save, ThemeBrushes::Color("KovraSideNavHoverForegroundBrush")));
    EXPECT_EQ(PixelProbe::At(*save, QPoint(save->width() - 12, 16)),
              ThemeBrushes::Color("KovraSideNavHoverBrush"));
    // Rounded: the very corner keeps the window behind it.
    EXPECT_NE(PixelProbe::At(window_, save->geometry().topLeft()),
              ThemeBrushes::Color("KovraSideNavHoverBrush"));
    save->setDown(true);
    EXPECT_EQ(save->ContentColor(), ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
    save->setDown(false);

    Hover(*remove);
    EXPECT_EQ(remove->ContentColor(),
              ThemeBrushes::Color("KovraSideNavDangerHoverForegroundBrush"));
    EXPECT_TRUE(IconShows(*remove, ThemeBrushes::Color("KovraSideNavDangerHoverForegroundBrush")));
    EXPECT_EQ(PixelProbe::At(*remove, QPoint(remove->width() - 12, 16)),
              ThemeBrushes::Color("KovraSideNavDangerHoverBrush"));
    QTest::mouseMove(&window_, QPoint(window_.width() - 1, window_.height() - 1));
  }
}

TEST_F(VectorIconButtonTest, HeaderAndRepairActionButtonsFollowTheirOwnStates) {
  VectorIconButton* chrome =
      Add(QStringLiteral("Menu"), {QStringLiteral("HeaderChromeButton")}, "IconMenu");
  VectorIconButton* action = Add(QStringLiteral("Run"), {QStringLiteral("RepairActionFlyoutButton")},
                                 "IconRun");
  VectorIconButton* dangerous =
      Add(QStringLiteral("Clear"),
          {QStringLiteral("RepairActionFlyoutButton"), QStringLiteral("RepairActionFlyoutDangerButton")},
          "IconDelete");
  Show();
  EXPECT_EQ(chrome->ContentColor(), ThemeBrushes::Color("KovraTextFaintBrush"));
  EXPECT_EQ(action->ContentColor(), ThemeBrushes::Color("KovraTextDimBrush"));
  EXPECT_EQ(dangerous->ContentColor(), ThemeBrushes::Color("KovraTextDimBrush"));
  EXPECT_EQ(action->font().pixelSize(), 12);

  chrome->setDown(true);
  EXPECT_EQ(chrome->ContentColor(), ThemeBrushes::Color("KovraTextBrush"));
  EXPECT_EQ(PixelProbe::At(*chrome, QPoint(chrome->width() - 6, chrome->height() / 2)),
            ThemeBrushes::Color("KovraHeaderActiveBrush"));
  chrome->setDown(false);

  action->setDown(true);
  EXPECT_EQ(action->ContentColor(), ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
  EXPECT_EQ(PixelProbe::At(*action, QPoint(action->width() - 6, action->height() / 2)),
            ThemeBrushes::Color("KovraHeaderActiveBrush"));
  action->setDown(false);

  Hover(*dangerous);
  EXPECT_EQ(dangerous->ContentColor(), ThemeBrushes::Color("KovraSideNavDangerHoverForegroundBrush"));
  EXPECT_EQ(PixelProbe::At(*dangerous, QPoint(dangerous->width() - 6, dangerous->height() / 2)),
            ThemeBrushes::Color("KovraSideNavDangerHoverBrush"));
}

TEST_F(VectorIconButtonTest, AnUnknownIconKeyShowsTheLabelAlone) {
  VectorIconButton* button =
      Add(QStringLiteral("Plain"), {QStringLiteral("SideNavButton")}, "IconDoesNotExist");
  VectorIconButton* withIcon =
      Add(QStringLiteral("Plain"), {QStringLiteral("SideNavButton")}, "IconSave");
  Show();
  // The label takes the icon's place: its first letter starts at the left padding.
  const QImage plain = PixelProbe::Grab(*button);
  const QImage iconed = PixelProbe::Grab(*withIcon);
  const QColor faint = ThemeBrushes::Color("KovraTextFaintBrush");
  EXPECT_TRUE(PixelProbe::Contains(plain, QRect(8, 0, 4, 32), faint, 40));
  EXPECT_FALSE(PixelProbe::Contains(iconed, QRect(24, 0, 8, 32), faint, 40));
  EXPECT_EQ(withIcon->sizeHint().width(),
            button->sizeHint().width() + VectorIconButton::kIconSize + VectorIconButton::kIconSpacing);
}

}  // namespace
}  // namespace kovra::gui
