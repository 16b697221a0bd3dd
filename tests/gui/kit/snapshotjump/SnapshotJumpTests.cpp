#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

#include "core/common/KovraErrors.h"
#include "gui/kit/snapshotjump/SnapshotJumpController.h"
#include "gui/kit/snapshotjump/SnapshotJumpSearch.h"
#include "gui/support/SignalWait.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {


// Local time is Central European (UTC+1 in winter, +2 in summer) and the locale English (United
// States) while a test runs; the snapshots are built after both are pinned.
class PinnedZoneAndLocale {
 public:
  PinnedZoneAndLocale() : oldZone_(qgetenv("TZ")), hadZone_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  ~PinnedZoneAndLocale() {
    if (hadZone_) {
      qputenv("TZ", oldZone_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
    QLocale::setDefault(oldLocale_);
  }

 private:
  QLocale oldLocale_;
  QByteArray oldZone_;
  bool hadZone_;
};

std::shared_ptr<const std::vector<SnapshotListItem>> Snapshots() {
  // Newest first.
  const char* ids[] = {
      "20261216T022507123Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0001",  // local 12/16/26 3:25:07.123
      "20261216T022507100Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0002",  // same second, .100
      "20261215T230000000Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0003",  // local 12/16/26 0:00:00
      "20261215T225959000Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0004",  // local 12/15/26 23:59:59
      "20250704T120000000Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0005",  // local 7/4/25 14:00 (summer)
      "20240101T000000000Z_01abcdef-0190-7ccc-8ddd-eeeeeeee0006",  // local 1/1/24 1:00
  };
  auto items = std::make_shared<std::vector<SnapshotListItem>>();
  std::int64_t seq = 6;
  for (const char* id : ids) items->emplace_back("main", id, seq--, 0, "", 0, 0);
  return items;
}

TEST(SnapshotJumpSearchTest, FindsTheNewestSnapshotAnIdDigitsOrALocalDateMean) {
  PinnedZoneAndLocale pinned;
  const auto items = Snapshots();
  const QString shown = (*items)[0].DateText();
  ASSERT_TRUE(shown.startsWith(QStringLiteral("12/16/26 3:25:07"))) << shown.toStdString();
  ASSERT_TRUE(shown.endsWith(QStringLiteral(" (123)"))) << shown.toStdString();
  const QString second = shown.left(shown.lastIndexOf(QLatin1Char('(')));

  const std::pair<QString, int> cases[] = {
      {QString::fromStdString((*items)[3].SnapshotId()), 3},
      {"abcdef", 5},
      {"eeee0004", 3},
      {"2025", 4},
      {"2501", -1},
      {"20261216T0225", 0},   // UTC minute
      {"202612160325", 0},    // the same minute in local time
      {"20261215T23", 2},     // the UTC hour 23 of Dec 15
      {"2026121523", 3},      // the local hour 23 of Dec 15
      {"12/16/26", 0},
      {"12/15/26", 3},
      {"7/4/2025", 4},
      {"12/16/26 12:00 AM", 2},
      {second, 0},
      {second + "(100)", 1},
      {second + "(abc)", -1},
      {"   ", -1},
  };
  for (const auto& [text, index] : cases) {
    EXPECT_EQ(SnapshotJumpSearch::FindSnapshotIndex(*items, text, {}, QLocale()), index) << text.toStdString();
  }
  EXPECT_EQ(SnapshotJumpSearch::FindSnapshotIndex({}, "2026", {}, QLocale()), -1);

  // Created 5 ms after its id's time stamp: the id's own range holds no snapshot, and the full id
  // still finds it by its text.
  const std::string id = "20261216T022507123Z_0190aaaa-bbbb-7ccc-8ddd-eeeeeeee0007";
  const qint64 unixMs = SnapshotListItem::TryParseSnapshotIdUtc(id)->toMSecsSinceEpoch() + 5;
  const std::vector<SnapshotListItem> late{{"main", id, 1, (unixMs + 62135596800000LL) * 10000, "", 0, 0}};
  EXPECT_EQ(SnapshotJumpSearch::FindSnapshotIndex(late, QString::fromStdString(id), {}, QLocale()), 0);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(SnapshotJumpSearch::FindSnapshotIndex(*items, "abcdef", stopped.get_token(), QLocale()), -1);
}

TEST(SnapshotJumpSearchTest, ReadsDatesLikeTheListAndDigitsInOrder) {
  const std::pair<const char*, bool> dateLike[] = {
      {"12/16/26", true}, {"3:25", true},   {"16.12.2026", true}, {"Dec 16", true},
      {"2026-12-16", true}, {"a_b-c", false}, {"20261216T0325", false}, {"abc", false}};
  for (const auto& [text, expected] : dateLike) {
    EXPECT_EQ(SnapshotJumpSearch::LooksLikeLocaleFormattedDate(text), expected) << text;
  }
  EXPECT_TRUE(SnapshotJumpSearch::DigitsStartsWith("2026-12-16", "202612"));
  EXPECT_FALSE(SnapshotJumpSearch::DigitsStartsWith("2026", "20261"));
  EXPECT_FALSE(SnapshotJumpSearch::DigitsStartsWith("2036", "202"));
  for (const char* impossible : {"20261301", "20261232", "2026121624"}) {
    EXPECT_FALSE(SnapshotJumpSearch::TryBuildUtcRangeFromDigits(impossible, impossible)) << impossible;
  }
}

class SnapshotJumpControllerTest : public ::testing::Test {
 protected:
  SnapshotJumpControllerTest()
      : controller_(&box_, [this] { return items_; }, [this] { return current_; },
                    [this](int index) {
                      jumps_.push_back(index);
                      current_ = index;
                    }) {}

  void Key(Qt::Key key) { QTest::keyClick(&box_, key); }

  PinnedZoneAndLocale pinned_;
  QLineEdit box_;
  std::shared_ptr<const std::vector<SnapshotListItem>> items_ = Snapshots();
  int current_ = -1;
  std::vector<int> jumps_;
  SnapshotJumpController controller_;
};

TEST_F(SnapshotJumpControllerTest, JumpsAfterTypingOrAtOnceOnEnterAndStepsWithTheArrows) {
  QSignalSpy finished(&controller_, &SnapshotJumpController::LookupFinished);
  QTest::keyClicks(&box_, QStringLiteral("abcdef"));
  ASSERT_TRUE(test::WaitForNext(finished));
  EXPECT_EQ(finished.count(), 1) << "one lookup after the pause, not one per key";
  EXPECT_EQ(jumps_, std::vector<int>{5});

  box_.setText(QStringLiteral("2025"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(test::WaitForNext(finished));
  EXPECT_EQ(jumps_.back(), 4);

  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(jumps_.back(), 5) << "the last stays the last";
  current_ = 0;
  Key(Qt::Key_Up);
  EXPECT_EQ(jumps_.back(), 0);
  current_ = -1;
  Key(Qt::Key_Down);
  EXPECT_EQ(jumps_.back(), 1) << "without a current item Down goes to the second";

  Key(Qt::Key_Escape);
  EXPECT_TRUE(box_.text().isEmpty());
}

TEST_F(SnapshotJumpControllerTest, DropsALookupForAReplacedListOrAnEmptiedBox) {
  QSignalSpy finished(&controller_, &SnapshotJumpController::LookupFinished);
  box_.setText(QStringLiteral("abcdef"));
  items_ = Snapshots();
  ASSERT_TRUE(test::WaitForNext(finished));
  // The lookup captured the list of its keystroke: a reload replaced it, so no jump.
  EXPECT_EQ(finished[0][0].toInt(), -1);
  EXPECT_TRUE(jumps_.empty());

  // Escape cancels the pending lookup: only the later one jumps.
  box_.setText(QStringLiteral("abcdef"));
  Key(Qt::Key_Escape);
  box_.setText(QStringLiteral("2025"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(test::WaitForNext(finished));
  EXPECT_EQ(jumps_, std::vector<int>{4});
  jumps_.clear();

  items_ = std::make_shared<std::vector<SnapshotListItem>>();
  box_.setText(QStringLiteral("2025"));
  Key(Qt::Key_Return);
  Key(Qt::Key_Down);
  EXPECT_EQ(finished.count(), 2);
  EXPECT_TRUE(jumps_.empty());
}

TEST(SnapshotJumpControllerConstructionTest, NamesTheMissingArgument) {
  QLineEdit box;
  const auto snapshots = [] { return std::shared_ptr<const std::vector<SnapshotListItem>>(); };
  const auto index = [] { return -1; };
  const auto jump = [](int) {};
  const auto missing = [](const std::function<void()>& make) {
    try {
      make();
    } catch (const ArgumentNullError& error) {
      return error.ParamName();
    }
    return std::string();
  };
  EXPECT_EQ(missing([&] { SnapshotJumpController(nullptr, snapshots, index, jump); }), "box");
  EXPECT_EQ(missing([&] { SnapshotJumpController(&box, nullptr, index, jump); }), "getSnapshots");
  EXPECT_EQ(missing([&] { SnapshotJumpController(&box, snapshots, nullptr, jump); }), "getCurrentIndex");
  EXPECT_EQ(missing([&] { SnapshotJumpController(&box, snapshots, index, nullptr); }), "jumpToIndex");
}

}  // namespace
}  // namespace kovra::gui
