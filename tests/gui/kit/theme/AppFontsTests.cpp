#include "gui/kit/theme/AppFonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(AppFontsTest, BundledFamiliesLoadAndResolveByName) {
  const QStringList families = AppFonts::Load();
  for (const char* family : {"Geist", "Geist Mono", "Inter"}) {
    EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
  }
  EXPECT_EQ(QFontInfo(AppFonts::Ui()).family(), QStringLiteral("Geist"));
  EXPECT_EQ(QFontInfo(AppFonts::Mono()).family(), QStringLiteral("Geist Mono"));
  EXPECT_TRUE(QFontInfo(AppFonts::Mono()).fixedPitch());
  // Every weight from Thin to the heaviest is there, not only Regular.
  EXPECT_GE(QFontDatabase::styles(QStringLiteral("Geist")).size(), 9);
}

}  // namespace
}  // namespace kovra::gui
