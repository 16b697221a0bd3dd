#include "gui/kit/autosavestrip/AutosaveSwitch.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/support/PixelProbe.h"
#include "gui/support/Eventually.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(AutosaveSwitchTest, TheKnobTravelsToItsPlaceWhenShownAndJumpsThereWhenHidden) {
  AutosaveSwitch toggle;
  // Set before it shows: no transition to watch.
  toggle.setChecked(true);
  EXPECT_EQ(toggle.KnobProgress(), 1.0);
  toggle.setChecked(false);
  EXPECT_EQ(toggle.KnobProgress(), 0.0);

  toggle.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
  toggle.click();
  EXPECT_LT(toggle.KnobProgress(), 1.0);
  ASSERT_TRUE(test::Eventually([&] { return (toggle.KnobProgress()) == (1.0); }));
  // The knob is drawn at the right in the bright colour.
  EXPECT_TRUE(test::PixelProbe::Contains(test::PixelProbe::Grab(toggle), QRect(28, 9, 4, 4),
                                         ThemeBrushes::Color("KovraTextBrush"), 8));

  toggle.click();
  EXPECT_GT(toggle.KnobProgress(), 0.0);
  ASSERT_TRUE(test::Eventually([&] { return (toggle.KnobProgress()) == (0.0); }));
}

}  // namespace
}  // namespace kovra::gui
