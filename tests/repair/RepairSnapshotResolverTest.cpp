/*
 * Checks with tables how a snapshot selector loses its blanks and quotes, and how its '@N' form
 * becomes an index or an error text.
 */
#include "core/repair/RepairSnapshotResolver.h"

#include <gtest/gtest.h>

#include <string>

namespace kovra {
namespace {

// Blanks are trimmed outside the quotes and again inside them. A lone quote has no partner and
// stays, as do two different quotes; of a doubled pair only the outer one goes.
TEST(RepairSnapshotResolverTest, NormalizeRemovesOnePairOfMatchingQuotes) {
  struct Row {
    std::string in, out;
  };
  for (const Row& row : {
           Row{"  '@1'  ", "@1"},
           Row{"\" 2026 \"", "2026"},
           Row{"'", "'"},
           Row{"''", ""},
           Row{"'abc\"", "'abc\""},
           Row{"''x''", "'x'"},
           Row{" plain ", "plain"},
       }) {
    EXPECT_EQ(RepairSnapshotResolver::NormalizeSelector(row.in), row.out) << row.in;
  }
}

// The result only tells whether the '@' form was used: a malformed number still returns true, with
// index 0 and an error. 2147483647 is the largest 32-bit value, so one more counts as malformed.
TEST(RepairSnapshotResolverTest, ParsesTheAtFormAndExplainsMalformedOnes) {
  struct Row {
    std::string selector;
    bool atForm;
    std::int32_t index;
    std::string error;
  };
  const std::string usage = "'. Use '@0' for latest, '@1' for previous, etc.";
  for (const Row& row : {
           Row{"2026-01", false, 0, ""},
           Row{"@0", true, 0, ""},
           Row{"@ 2 ", true, 2, ""},
           Row{"@+3", true, 3, ""},
           Row{"@-1", true, 0, "Invalid snapshot selector '@-1'. '@N' must be >= 0."},
           Row{"@", true, 0,
               "Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc."},
           Row{"@x", true, 0, "Invalid snapshot selector '@x" + usage},
           Row{"@2147483648", true, 0, "Invalid snapshot selector '@2147483648" + usage},
           Row{"@2147483647", true, 2147483647, ""},
           Row{"@1,000", true, 0, "Invalid snapshot selector '@1,000" + usage},
       }) {
    // Both outputs start with junk, so a row passes only if the call overwrites them.
    std::int32_t index = -7;
    std::string error = "stale";
    EXPECT_EQ(RepairSnapshotResolver::TryParseAtSelector(row.selector, index, error), row.atForm)
        << row.selector;
    EXPECT_EQ(index, row.index) << row.selector;
    EXPECT_EQ(error, row.error) << row.selector;
  }
}

}  // namespace
}  // namespace kovra
