#include "core/repair/database/RepairMutationRollbackScope.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(RepairMutationRollbackScopeTest, RunsActionsNewestFirstOnlyWhenNotCommitted) {
  std::vector<int> ran;
  {
    RepairMutationRollbackScope scope;
    for (int i = 1; i <= 3; ++i) scope.RegisterRollback([&ran, i] { ran.push_back(i); });
  }
  EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));

  ran.clear();
  {
    RepairMutationRollbackScope scope;
    scope.RegisterRollback([&ran] { ran.push_back(1); });
    scope.Commit();
    scope.Commit();
    scope.Abort();
    EXPECT_THROW(scope.RegisterRollback([] {}), InvalidOperationError);
  }
  EXPECT_TRUE(ran.empty());

  RepairMutationRollbackScope aborted;
  aborted.RegisterRollback([&ran] { ran.push_back(1); });
  aborted.Abort();
  aborted.Abort();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_THROW(aborted.Commit(), InvalidOperationError);
  EXPECT_THROW(aborted.RegisterRollback([] {}), InvalidOperationError);
  EXPECT_THROW(RepairMutationRollbackScope().RegisterRollback(nullptr), ArgumentNullError);
}

TEST(RepairMutationRollbackScopeTest, EveryActionRunsAndFailuresAreReportedTogether) {
  struct Row {
    int failing;
    bool aggregate;
  };
  for (const Row& row : {Row{1, false}, Row{2, true}}) {
    std::vector<int> ran;
    RepairMutationRollbackScope scope;
    for (int i = 0; i < 3; ++i) {
      scope.RegisterRollback([&ran, i, &row] {
        ran.push_back(i);
        if (i < row.failing) throw IoError("undo " + std::to_string(i) + " failed");
      });
    }
    try {
      scope.Abort();
      ADD_FAILURE() << row.failing;
    } catch (const AggregateError& e) {
      EXPECT_TRUE(row.aggregate);
      EXPECT_STREQ(e.what(), "Repair rollback failed.");
      ASSERT_EQ(e.Errors().size(), 2u);
      EXPECT_EQ(MessageOf(e.Errors()[0]), "undo 1 failed");
      EXPECT_EQ(MessageOf(e.Errors()[1]), "undo 0 failed");
    } catch (const InvalidOperationError& e) {
      EXPECT_FALSE(row.aggregate);
      EXPECT_STREQ(e.what(), "Repair rollback failed.");
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no cause";
      } catch (const IoError& cause) {
        EXPECT_STREQ(cause.what(), "undo 0 failed");
      }
    }
    EXPECT_EQ(ran, (std::vector<int>{2, 1, 0}));
  }
}

}  // namespace
}  // namespace kovra
