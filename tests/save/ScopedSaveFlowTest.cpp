#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/save/ScopedSaveFlow.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Scopes = std::pair<std::vector<std::string>, std::vector<std::string>>;

TEST(ScopedSaveFlowTest, ScopesAreNormalisedAndReduced) {
  struct Case {
    std::vector<std::string> dirs, files;
    Scopes expected;
  };
  const std::vector<Case> cases = {
      {{"a", "a/b"}, {"a/b/c.txt", "d.txt", "d.txt"}, {{"a"}, {"d.txt"}}},
      {{"b/c/", "./a", "a", "b/c/d", "ab"}, {"b/cd", "./x//y"}, {{"a", "ab", "b/c"}, {"b/cd", "x/y"}}},
      // A backslash is part of a name: "b\\c" is no folder of "b" and does not hold "b/c/d".
      {{"b\\c", "b/c/d"}, {}, {{"b\\c", "b/c/d"}, {}}},
      {{}, {"z", "y", "z"}, {{}, {"z", "y"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScopedSaveFlow::NormalizeAndReduceScopes(c.dirs, c.files), c.expected);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {".", "Path must not be empty: '.'"},
      {"/", "Absolute/rooted paths are not allowed: '/'"},
      {"a/../b", "Parent traversal is not allowed: 'a/../b'"},
  };
  for (const auto& [scope, message] : refused) {
    try {
      ScopedSaveFlow::NormalizeAndReduceScopes({scope}, {});
      ADD_FAILURE() << scope;
    } catch (const InvalidOperationError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(ScopedSaveFlowTest, InternalPathsAndWorkspaceJoins) {
  for (const auto* path : {".kovra", "docs/.kovra", "a\\.kovra\\b", "x//.kovra/"}) {
    EXPECT_TRUE(ScopedSaveFlow::IsInternalKovraPath(path)) << path;
  }
  for (const auto* path : {"", "kovra", ".kovra2", "a/.Kovra", "x.kovra/y"}) {
    EXPECT_FALSE(ScopedSaveFlow::IsInternalKovraPath(path)) << path;
  }
  EXPECT_EQ(ScopedSaveFlow::CombineUnderWorkspace("/w/", "a/b"), "/w/a/b");
  EXPECT_EQ(ScopedSaveFlow::CombineUnderWorkspace("/w", ""), "/w");
  try {
    ScopedSaveFlow::CombineUnderWorkspace("/w", "../x");
    ADD_FAILURE() << "escaped";
  } catch (const InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Scoped path escapes workspace root. root='/w', path='../x', combined='/x'");
  }
  EXPECT_THROW(ScopedSaveFlow::CombineUnderWorkspace(" ", "a"), ArgumentNullError);
}

}  // namespace
}  // namespace kovra
