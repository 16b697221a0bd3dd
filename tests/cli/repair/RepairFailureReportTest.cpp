#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/repair/RepairFailureReport.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairFailureReportTest, RollbackFailuresAreFoundInNestedFailuresAndListedFlat) {
  const auto ptr = [](auto failure) { return std::make_exception_ptr(failure); };
  const AggregateError nested(
      "repair prepare failed and rollback failed.",
      {ptr(InvalidDataError("first failure.")), ptr(AggregateError("inner", {ptr(IoError("c."))})),
       ptr(ArgumentError("second failure."))});
  EXPECT_TRUE(RepairFailureReport::IsRollbackFailure(nested));
  std::ostringstream err;
  RepairFailureReport::PrintRollbackFailure(err, nested);
  EXPECT_EQ(err.str(),
            "Error: repair prepare failed and rollback failed. (first failure.) (inner) (second "
            "failure.)\n  [1] InvalidDataError: first failure.\n  [2] ArgumentError: second "
            "failure.\n  [3] IoError: c.\n");

  const AggregateError deep("several failures.",
                            {ptr(AggregateError("x", {ptr(IoError("Rollback of y failed."))}))});
  EXPECT_TRUE(RepairFailureReport::IsRollbackFailure(deep));
  EXPECT_FALSE(RepairFailureReport::IsRollbackFailure(
      AggregateError("several failures.", {ptr(IoError("a.")), ptr(IoError("b."))})));
}

}  // namespace
}  // namespace kovra
