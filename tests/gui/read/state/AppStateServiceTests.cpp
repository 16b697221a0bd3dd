#include "gui/read/state/AppStateService.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(AppStateServiceTest, SettersChangeOnlyOnADifferentValueAndRecordWhenAsked) {
  struct Case {
    const char* name;
    bool space;  // which setter
    QString value;
    bool record;
    const char* expectedValue;
    int expectedSignals;
    int expectedHistory;
  };
  const Case cases[] = {
      {"blank space while main", true, QStringLiteral("  "), true, "main", 0, 0},
      {"null path while empty", false, QString(), true, "", 0, 0},
      {"space kept with its blanks", true, QStringLiteral(" dev "), true, " dev ", 1, 1},
      {"path without recording", false, QStringLiteral("/w"), false, "/w", 1, 0},
      {"case differs is a change", true, QStringLiteral("Main"), true, "Main", 1, 1},
  };
  for (const Case& c : cases) {
    AppStateService state;
    QSignalSpy changed(&state, &AppStateService::Changed);
    QString seen;
    QObject::connect(&state, &AppStateService::Changed, [&] {
      seen = c.space ? state.SpaceName() : state.WorkspacePath();
    });
    if (c.space) {
      state.SetSpaceName(c.value, c.record);
      state.SetSpaceName(c.value, c.record);  // the same value again changes nothing
    } else {
      state.SetWorkspacePath(c.value, c.record);
      state.SetWorkspacePath(c.value, c.record);
    }
    EXPECT_EQ(c.space ? state.SpaceName() : state.WorkspacePath(), QString::fromUtf8(c.expectedValue))
        << c.name;
    EXPECT_EQ(changed.count(), c.expectedSignals) << c.name;
    if (c.expectedSignals > 0) {
      EXPECT_EQ(seen, QString::fromUtf8(c.expectedValue)) << c.name;
    }
    EXPECT_EQ(static_cast<int>(state.History().size()), c.expectedHistory) << c.name;
  }
}

TEST(AppStateServiceTest, HistoryKeepsTheLastTenWithTheirCallSite) {
  AppStateService state;
  for (int i = 1; i <= 11; ++i) state.SetWorkspacePath(QStringLiteral("/w%1").arg(i));
  const int line = __LINE__ - 1;
  ASSERT_EQ(state.History().size(), 10u);
  EXPECT_EQ(state.History().front().Message, QStringLiteral("WorkspacePath = /w2"));
  EXPECT_EQ(state.History().back().Message, QStringLiteral("WorkspacePath = /w11"));
  const QString caller = state.History().back().Caller;
  EXPECT_TRUE(caller.startsWith(QStringLiteral("AppStateServiceTests.cpp:%1 ").arg(line))) << qPrintable(caller);
  state.SetSpaceName(QStringLiteral("dev"));
  EXPECT_EQ(state.History().back().Message, QStringLiteral("SpaceName = dev"));
  EXPECT_EQ(state.History().back().Kind, HistoryKind::Changed);
}

}  // namespace
}  // namespace kovra::gui
