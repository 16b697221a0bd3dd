#include "core/common/KovraPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(KovraPathsTest, LayoutBelowTheWorkspace) {
  EXPECT_EQ(KovraPaths::GetKovraRoot("/w"), "/w/.kovra");
  EXPECT_EQ(KovraPaths::GetKovraRoot("/w/"), "/w/.kovra");
  EXPECT_EQ(KovraPaths::GetKovraRoot("/x/../w/./"), "/w/.kovra");
  EXPECT_EQ(KovraPaths::GetFileMetaDbPath("/w"), "/w/.kovra/store/filemeta.db");
  EXPECT_EQ(KovraPaths::GetManifestDbPath("/w"), "/w/.kovra/store/manifests/manifest.db");
  EXPECT_EQ(KovraPaths::GetSnapshotIdPath("/w", "main", "id1"), "/w/.kovra/snapshots/main/id1");
  const auto relative = KovraPaths::GetKovraRoot("rel");
  EXPECT_EQ(relative, (std::filesystem::current_path() / "rel/.kovra").string());
}

TEST(KovraPathsTest, NamesThatCouldLeaveTheirFolderAreRejected) {
  for (const char* bad : {"a/b", "..", ".", " "}) {
    EXPECT_THROW(KovraPaths::GetSnapshotIdPath("/w", "main", bad), ArgumentError) << bad;
  }
  try {
    KovraPaths::GetSnapshotIdPath("/w", "main", "a/b");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Name contains invalid characters for a file/folder name.");
    EXPECT_EQ(e.ParamName(), "snapshotId");
  }
  EXPECT_THROW(KovraPaths::GetKovraRoot(""), ArgumentError);
  EXPECT_NO_THROW(KovraPaths::GetSnapshotsSpacePath("/w", "a\\b"));
}

TEST(KovraPathsTest, ResolveSpaceNameReadsTheCurrentSpaceFile) {
  test::TempDir w;
  EXPECT_EQ(KovraPaths::ResolveSpaceName(w.Str(), " dev "), " dev ");
  EXPECT_EQ(KovraPaths::ResolveSpaceName(w.Str()), "main");
  test::WriteFile(KovraPaths::GetCurrentSpaceFilePath(w.Str()), "  feature \n");
  EXPECT_EQ(KovraPaths::ResolveSpaceName(w.Str()), "feature");
  test::WriteFile(KovraPaths::GetCurrentSpaceFilePath(w.Str()), " \n");
  EXPECT_EQ(KovraPaths::ResolveSpaceName(w.Str()), "main");
}

TEST(KovraPathsTest, IsUnderDirectoryComparesWholeComponents) {
  EXPECT_TRUE(KovraPaths::IsUnderDirectory("/w/a/b", "/w/a"));
  EXPECT_TRUE(KovraPaths::IsUnderDirectory("/w/a/b", "/w/a/"));
  EXPECT_FALSE(KovraPaths::IsUnderDirectory("/w/ab", "/w/a"));
  EXPECT_FALSE(KovraPaths::IsUnderDirectory("/w/a", "/w/a"));
  EXPECT_FALSE(KovraPaths::IsUnderDirectory("/w/A/b", "/w/a"));
  EXPECT_FALSE(KovraPaths::IsUnderDirectory("", "/w"));
}

}  // namespace
}  // namespace kovra
