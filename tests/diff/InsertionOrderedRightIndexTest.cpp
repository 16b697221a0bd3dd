#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diff/InsertionOrderedRightIndex.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

DiffRightEntry Hashed(std::string hash) {
  DiffRightEntry entry;
  entry.ContentHash = std::move(hash);
  return entry;
}

std::vector<std::string> PathsOf(const InsertionOrderedRightIndex& index) {
  std::vector<std::string> paths;
  index.ForEach([&](const std::string& path, const DiffRightEntry&) { paths.push_back(path); });
  return paths;
}

TEST(InsertionOrderedRightIndexTest, ManyPathsKeepTheirPlacesThroughTakesAndSetsAgain) {
  // Enough paths that the index grows its table several times while it holds them.
  constexpr int kPaths = 5000;
  for (const bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "ignoring case" : "exact");
    InsertionOrderedRightIndex index(ignoreCase);
    for (int i = 0; i < kPaths; ++i) index.Set("p/" + std::to_string(i), Hashed(std::to_string(i)));
    index.Set("P/7", Hashed("7 again"));
    EXPECT_EQ(index.Count(), ignoreCase ? kPaths : kPaths + 1u);

    const DiffRightEntry* seven = index.TryTake("p/7");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->ContentHash, ignoreCase ? "7 again" : "7");
    EXPECT_EQ(index.TryTake("p/7"), nullptr) << "a path is taken once";
    EXPECT_EQ(index.TryTake("p/" + std::to_string(kPaths)), nullptr);
    const DiffRightEntry* eight = index.TryTake("P/8");
    EXPECT_EQ(eight != nullptr, ignoreCase);

    // Exactly, "P/7" is a path of its own and setting it again keeps its place; ignoring case,
    // it is the taken "p/7", which comes back last in the letter case it has now. Either way the
    // entry handed out before stays as it was.
    index.Set("P/7", Hashed("7 last"));
    EXPECT_EQ(seven->ContentHash, ignoreCase ? "7 again" : "7");
    std::vector<std::string> expected;
    for (int i = 0; i < kPaths; ++i) {
      if (i != 7 && !(ignoreCase && i == 8)) expected.push_back("p/" + std::to_string(i));
    }
    expected.push_back("P/7");
    EXPECT_EQ(PathsOf(index), expected);
    EXPECT_EQ(index.Count(), expected.size());
    EXPECT_EQ(index.TryTake("P/7")->ContentHash, "7 last");

    index.Clear();
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(index.TryTake("p/1"), nullptr);
    index.Set("p/1", Hashed("new"));
    EXPECT_EQ(PathsOf(index), std::vector<std::string>{"p/1"});
  }
}

}  // namespace
}  // namespace kovra
