#include "core/restore/RestoreIncludePaths.h"

#include <gtest/gtest.h>

namespace kovra {
namespace KOVRA_UNITY_ID {

using Paths = std::vector<std::string>;

TEST(RestoreIncludePaths, NormalizesAsTyped) {
  EXPECT_EQ(RestoreIncludePaths::NormalizeNonNull(
                {" ./a/ ", "\\b\\c", "", "  ", "/", "./", ".", "././d", "a/", "//e"}),
            (Paths{"a/", "\\b\\c", ".", "d", "a/", "e"}));
}

TEST(RestoreIncludePaths, IncludesFilesFoldersAndWhatLiesBelow) {
  struct Case {
    std::string path;
    Paths includes;
    bool included;
  };
  const std::vector<Case> cases{
      {"a", {"a"}, true},         {"a/b", {"a"}, true},      {"ab", {"a"}, false},
      {"a", {"a/"}, true},        {"a/b/c", {"a/"}, true},   {"ab", {"a/"}, false},
      {"A/b", {"a/"}, false},     {"x", {"a", "x"}, true},   {"a", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RestoreIncludePaths::IsIncluded(c.path, c.includes), c.included) << c.path;
  }
}

TEST(RestoreIncludePaths, BuildsTheManifestSelection) {
  auto built = RestoreIncludePaths::BuildDbSelection(Paths{"a", "b/", "a", "c/d"});
  EXPECT_TRUE(built.AnySelected);
  EXPECT_EQ(built.Selection.Files, (Paths{"a", "c/d"}));
  EXPECT_EQ(built.Selection.Dirs, (Paths{"a", "b", "c/d"}));

  built = RestoreIncludePaths::BuildDbSelection(Paths{"a", "."});
  EXPECT_TRUE(built.AnySelected);
  EXPECT_TRUE(built.Selection.IsEmpty());

  EXPECT_FALSE(RestoreIncludePaths::BuildDbSelection(Paths{}).AnySelected);
  EXPECT_FALSE(RestoreIncludePaths::BuildDbSelection(std::nullopt).AnySelected);
}

}  // namespace
}  // namespace kovra
