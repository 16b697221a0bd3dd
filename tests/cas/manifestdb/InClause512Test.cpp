#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cas/manifestdb/InClause512.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

std::vector<std::string> Rows(InClause512& lookup, std::size_t index) {
  SqliteStatement& statement = lookup.Statement(index);
  statement.Reset(false);
  std::vector<std::string> found;
  while (statement.Step()) found.push_back(statement.GetText(0));
  return found;
}

TEST(InClause512Test, SlotsPastTheBatchMatchNothingAndAreResetBetweenBatches) {
  test::TempDir dir;
  SqliteConnection connection((dir / "t.db").string(), SqliteConnection::Mode::ReadWriteCreate);
  connection.Execute(
      "CREATE TABLE t(h TEXT); INSERT INTO t VALUES (''), ('A'), ('B'), ('C'), ('D');");
  InClause512 lookup(connection, {{"SELECT h FROM t WHERE h IN (", ") ORDER BY h;"},
                                  {"SELECT count(*) FROM t WHERE h IN (", ");"}});
  EXPECT_EQ(Rows(lookup, 1), std::vector<std::string>{"0"});

  lookup.Bind({"A", "B", "C"});
  EXPECT_EQ(lookup.BoundCount(), 3u);
  EXPECT_EQ(Rows(lookup, 0), (std::vector<std::string>{"A", "B", "C"}));
  lookup.Bind({"D", "B"});
  EXPECT_EQ(Rows(lookup, 0), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(Rows(lookup, 1), std::vector<std::string>{"2"});
  lookup.Bind({});
  EXPECT_TRUE(Rows(lookup, 0).empty());

  EXPECT_THROW(lookup.Bind(std::vector<std::string>(513, "A")), ArgumentOutOfRangeError);
  EXPECT_EQ(InClause512::BuildInClause("$h", 3), "$h0,$h1,$h2");
  EXPECT_EQ(InClause512::kSentinel.size(), 20u);
}

}  // namespace
}  // namespace kovra
