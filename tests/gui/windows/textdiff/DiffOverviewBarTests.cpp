#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include "gui/windows/textdiff/DiffOverviewBar.h"
#include "gui/support/PixelProbe.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// A shown bar of the given height following a scroll bar over `extent` rows with `viewport` of
// them in view; rebuilds are run by Settle, as the event loop would after input and painting.
class OverviewBarFixture : public ::testing::Test {
 protected:
  void Make(int height, int extent, int viewport) {
    bar_.resize(16, height);
    bar_.show();
    scroll_.setPageStep(viewport);
    scroll_.setRange(0, std::max(0, extent - viewport));
    bar_.AttachScrollBar(&scroll_);
    Settle();
  }
  void Settle() { QCoreApplication::sendPostedEvents(&bar_); }
  void Rows(std::vector<std::uint8_t> flags, int count) {
    bar_.SetRows(std::move(flags), count);
    Settle();
  }
  // Buckets carrying flags, as "index:flags".
  std::vector<std::string> Marked() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < bar_.BucketFlags().size(); ++i) {
      if (bar_.BucketFlags()[i] != 0) out.push_back(std::to_string(i) + ":" + std::to_string(bar_.BucketFlags()[i]));
    }
    return out;
  }

  DiffOverviewBar bar_;
  QScrollBar scroll_{Qt::Vertical};
};

TEST_F(OverviewBarFixture, ChangesBecomeBandsThreeBucketsTallAndNeighboursMix) {
  Make(100, 1000, 50);
  bar_.AttachScrollBar(nullptr);  // no thumb over the bands
  std::vector<std::uint8_t> flags(1000, 0);
  flags[500] = 4;
  Rows(flags, 1000);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"49:4", "50:4", "51:4"}));
  const QImage image = test::PixelProbe::Grab(bar_);
  const bool light = false;
  EXPECT_EQ(image.pixelColor(8, 50), DiffOverviewBar::Modified(light));
  EXPECT_EQ(image.pixelColor(8, 49), DiffOverviewBar::Modified(light));
  EXPECT_EQ(image.pixelColor(8, 52), DiffOverviewBar::Background(light));

  flags.assign(1000, 0);
  flags[0] = 1;    // bucket 0, drawn over 0..1 (the end of the bar cuts it)
  flags[20] = 2;   // bucket 2: shares bucket 1 with the insertion
  flags[999] = 2;  // bucket 99
  Rows(flags, 1000);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"0:1", "1:3", "2:2", "3:2", "98:2", "99:2"}));
  EXPECT_EQ(bar_.BrushFor(3), DiffOverviewBar::Mixed(light));
  EXPECT_EQ(bar_.BrushFor(1), DiffOverviewBar::Inserted(light));
  EXPECT_EQ(bar_.BrushFor(2), DiffOverviewBar::Deleted(light));
  EXPECT_EQ(bar_.BrushFor(6), DiffOverviewBar::Mixed(light));
  EXPECT_EQ(bar_.BrushFor(0), std::nullopt);
  EXPECT_EQ(bar_.BrushFor(8), std::nullopt);
  EXPECT_EQ(test::PixelProbe::Grab(bar_).pixelColor(8, 1), DiffOverviewBar::Mixed(light));
}

TEST_F(OverviewBarFixture, NearestRowIsTheChangeClosestToTheBucketCentreEarlierOnATie) {
  Make(10, 100, 10);
  std::vector<std::uint8_t> flags(100, 0);
  flags[31] = 1;  // bucket 3 covers rows 30..39, centre 34
  flags[36] = 1;
  flags[42] = 2;  // bucket 4 covers 40..49, centre 44: 42 and 46 are as close
  flags[46] = 2;
  Rows(flags, 100);
  EXPECT_EQ(bar_.NearestRow(), (std::vector<std::int32_t>{-1, -1, -1, 36, 42, -1, -1, -1, -1, -1}));
  // A flag array shorter than the row count maps by the row count and reads what exists.
  Rows(std::vector<std::uint8_t>(50, 0), 100);
  EXPECT_TRUE(Marked().empty());
  Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, 100);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"1:4", "2:4", "3:4"}));
}

TEST_F(OverviewBarFixture, RebuildsFollowTheLastHeightAndEveryHandOver) {
  Make(100, 1000, 50);
  Rows(std::vector<std::uint8_t>(1000, 1), 1000);
  ASSERT_EQ(bar_.BucketFlags().size(), 100u);
  const int generation = bar_.RebuildGeneration();
  bar_.resize(16, 120);
  bar_.resize(16, 130);
  bar_.resize(16, 140);
  EXPECT_EQ(bar_.BucketFlags().size(), 100u) << "rebuilds wait for the event loop";
  Settle();
  EXPECT_EQ(bar_.BucketCount(), 140);
  EXPECT_EQ(bar_.BucketFlags().size(), 140u);
  EXPECT_EQ(bar_.RebuildGeneration(), generation + 3);
  // New rows at an unchanged height still rebuild.
  std::vector<std::uint8_t> one(1000, 0);
  one[0] = 2;
  Rows(one, 1000);
  EXPECT_EQ(bar_.RebuildGeneration(), generation + 4);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"0:2", "1:2"}));
}

TEST_F(OverviewBarFixture, ThumbKeepsItsCentreAMinimumHeightAndStaysInside) {
  struct Case {
    int Extent, Viewport, Offset;
    std::optional<QRect> Thumb;
  };
  const std::vector<Case> cases = {
      {100, 100, 0, std::nullopt},           // everything in view
      {200, 50, 0, QRect(0, 0, 16, 50)},     // natural thumb at the top
      {200, 50, 150, QRect(0, 150, 16, 50)}, // at the bottom
      {200, 50, 75, QRect(0, 75, 16, 50)},
      {100000, 10, 0, QRect(0, 0, 16, 6)},   // tiny viewport: six high
      {100000, 10, 99990, QRect(0, 194, 16, 6)},
      {100000, 10, 50000, QRect(0, 97, 16, 6)},
  };
  Make(200, 100, 100);
  for (const auto& c : cases) {
    scroll_.setPageStep(c.Viewport);
    scroll_.setRange(0, c.Extent - c.Viewport);
    scroll_.setValue(c.Offset);
    EXPECT_EQ(bar_.ThumbRect(), c.Thumb) << c.Extent << "/" << c.Viewport << "/" << c.Offset;
  }
  scroll_.setPageStep(50);
  scroll_.setRange(0, 150);
  scroll_.setValue(0);
  const QImage image = test::PixelProbe::Grab(bar_);
  EXPECT_NE(image.pixelColor(8, 25), DiffOverviewBar::Background(false)) << "the thumb is drawn";
  EXPECT_EQ(image.pixelColor(8, 100), DiffOverviewBar::Background(false));
  bar_.AttachScrollBar(nullptr);
  EXPECT_EQ(bar_.ThumbRect(), std::nullopt);
}

TEST_F(OverviewBarFixture, PressAndDragScrollReleaseSnapsToTheNearestChange) {
  Make(100, 1000, 100);
  std::vector<std::uint8_t> flags(1000, 0);
  flags[300] = 1;
  Rows(flags, 1000);

  QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(8, 50));
  EXPECT_TRUE(bar_.IsDragging());
  EXPECT_EQ(scroll_.value(), 450) << "the pointer's place is the top of the view";
  QMouseEvent move(QEvent::MouseMove, QPointF(8, 35), QPointF(8, 35), QPointF(8, 35),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&bar_, &move);
  EXPECT_EQ(scroll_.value(), 315);
  QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(8, 90));
  EXPECT_FALSE(bar_.IsDragging());
  // Row 300 of 1000 (fraction 300/999) brought to the middle of the view.
  EXPECT_EQ(scroll_.value(), 250);

  // Content that fits: pressing does nothing.
  scroll_.setPageStep(1000);
  scroll_.setRange(0, 0);
  QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(8, 80));
  QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(8, 80));
  EXPECT_EQ(scroll_.value(), 0);
}

TEST_F(OverviewBarFixture, ReleaseFarFromAnyChangeOrWithOneRowStaysWhereTheDragPutIt) {
  Make(200, 1000, 100);
  std::vector<std::uint8_t> flags(1000, 0);
  flags[0] = 4;  // bucket 0; a release at 190 is far beyond 80 buckets
  Rows(flags, 1000);
  QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(8, 190));
  QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(8, 190));
  EXPECT_EQ(scroll_.value(), 855);

  Rows({4}, 1);
  QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(8, 20));
  QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(8, 20));
  EXPECT_EQ(scroll_.value(), 90);

  // Without a scroll bar a press is left to others.
  bar_.AttachScrollBar(nullptr);
  QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(8, 20));
  EXPECT_FALSE(bar_.IsDragging());
}

}  // namespace
}  // namespace kovra::gui
