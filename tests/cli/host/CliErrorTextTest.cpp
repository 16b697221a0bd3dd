/*
 * Builds a nested, aggregated failure by hand and checks the exact text that
 * CliErrorText::FailureChain renders for it.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "cli/host/CliErrorText.h"
#include "core/common/AggregateError.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The inner handler rethrows while the IoError is still active, so std::throw_with_nested captures
// it as the cause.
std::exception_ptr Nested() {
  try {
    try {
      throw IoError("Could not move 'a' to the trash.");
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("Staging 'a' failed."));
    }
  } catch (...) {
    return std::current_exception();
  }
}

// What a user reads of a failure names what went wrong, never a C++ type.
TEST(CliErrorTextTest, FailureChainListsMessagesWithoutTypeNames) {
  const auto failure = std::make_exception_ptr(AggregateError(
      "Delete failed for 2 item(s).",
      {Nested(), std::make_exception_ptr(ArgumentError("Bad path.", "path"))}));
  const std::string text = CliErrorText::FailureChain(failure);
  // Depth sets the indent: both aggregate items get one space before the arrow, and the cause
  // inside the first gets two.
  EXPECT_EQ(text,
            "Delete failed for 2 item(s).\n"
            " ---> Staging 'a' failed.\n"
            "  ---> Could not move 'a' to the trash.\n"
            " ---> Bad path. (Parameter 'path')");
  EXPECT_EQ(text.find("kovra::"), std::string::npos);
  EXPECT_EQ(text.find("std::"), std::string::npos);
}

}  // namespace
}  // namespace kovra
