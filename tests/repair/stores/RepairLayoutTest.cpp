#include "core/repair/stores/RepairLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using testing::StrEq;
using testing::ThrowsMessage;

const char* const kFolders[] = {".kovra/store/repair", ".kovra/store/repair/cas",
                                ".kovra/store/repair/shards", ".kovra/tmp/repair",
                                ".kovra/tmp/repair-run"};

TEST(RepairLayoutTest, EnsureCreatesTheFiveFoldersAndKeepsWhatExists) {
  test::TempDir workspace;
  test::WriteFile(workspace / ".kovra/store/repair/shards/ab/keep.kshard", "kept");
  RepairLayout::Ensure(workspace.Str());
  RepairLayout::Ensure(workspace.Str());
  for (const char* folder : kFolders) EXPECT_TRUE(fs::is_directory(workspace / folder)) << folder;
  EXPECT_EQ(test::ReadFile(workspace / ".kovra/store/repair/shards/ab/keep.kshard"), "kept");
}

TEST(RepairLayoutTest, EnsureReportsALinkInsideTheRepositoryAsDamage) {
  test::TempDir workspace;
  test::TempDir elsewhere;
  fs::create_directories(workspace / ".kovra/store");
  fs::create_directory_symlink(elsewhere.Path(), workspace / ".kovra/store/repair");
  EXPECT_THAT([&] { RepairLayout::Ensure(workspace.Str()); },
              ThrowsMessage<InvalidDataError>(testing::HasSubstr(
                  "damaged at '" + (workspace / ".kovra/store/repair").string() + "'")));
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

TEST(RepairLayoutTest, BlankWorkspaceRootIsRefused) {
  for (const char* root : {"", "  "}) {
    EXPECT_THAT([&] { RepairLayout::Ensure(root); },
                ThrowsMessage<ArgumentError>(StrEq("Workspace root must not be null or empty.")));
    EXPECT_THAT([&] { RepairLayout::ValidateWorkspaceRoot(root); },
                ThrowsMessage<ArgumentError>(StrEq("Workspace root must not be null or empty.")));
  }
}

}  // namespace
}  // namespace kovra
