/*
 * Runs a count too long to finish under a guard tied to a stop token, and expects SQLITE_INTERRUPT
 * whether the stop comes before the statement or from inside it. The same connection must then
 * work normally once the guard is gone.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteInterruptOnStop.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Counts far enough to run for minutes; `stop_now()` requests the stop from inside the statement,
// as another thread would while it runs.
constexpr const char* kLongCount =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
    "SELECT count(*) FROM c WHERE x <> 5 OR stop_now() >= 0;";

void StopNow(sqlite3_context* context, int, sqlite3_value**) {
  static_cast<std::stop_source*>(sqlite3_user_data(context))->request_stop();
  // Zero satisfies `stop_now() >= 0`, so the row with x = 5 still counts.
  sqlite3_result_int(context, 0);
}

TEST(SqliteInterruptOnStopTest, AStopEndsTheStatementUnderWayOrTheNextAndNothingAfterTheGuard) {
  struct Case {
    const char* name;
    bool stopBefore;
  };
  const Case cases[] = {{"stop requested before the statement", true},
                        {"stop requested while it runs", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    SqliteConnection db((dir / "t.db").string(), SqliteConnection::Mode::ReadWriteCreate);
    std::stop_source stop;
    // SQLite keeps the bare pointer to `stop`, which must outlive every statement calling the
    // function.
    ASSERT_EQ(sqlite3_create_function(db.Handle(), "stop_now", 0, SQLITE_UTF8, &stop, &StopNow,
                                      nullptr, nullptr),
              SQLITE_OK);
    {
      SqliteInterruptOnStop interrupt(db, stop.get_token());
      if (c.stopBefore) stop.request_stop();
      try {
        (void)db.QueryInt64(kLongCount);
        ADD_FAILURE() << "The statement was not interrupted.";
      } catch (const SqliteError& error) {
        EXPECT_EQ(error.Code(), SQLITE_INTERRUPT) << error.what();
      }
      // In the second case only `stop_now()` requests the stop, so this shows the count reached
      // it.
      EXPECT_TRUE(stop.stop_requested());
    }
    // The token is still stopped here, yet the two rows must be counted.
    EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM (SELECT 1 UNION ALL SELECT 2);"), 2);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
