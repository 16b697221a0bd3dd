#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "core/common/SmallTextFile.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SmallTextFileTest, ReplacesWholeOrKeepsAnExistingFile) {
  TempDir dir;
  const std::string path = (dir / "current").string();
  EXPECT_TRUE(SmallTextFile::WriteAtomically(path, "main\n"));
  EXPECT_TRUE(SmallTextFile::WriteAtomically(path, "work\n"));
  EXPECT_EQ(SmallTextFile::ReadAll(path), "work\n");
  EXPECT_FALSE(SmallTextFile::WriteAtomically(path, "other\n", false));
  EXPECT_EQ(SmallTextFile::ReadAll(path), "work\n");
  EXPECT_EQ(EntryCount(dir.Path()), 1u);
}

TEST(SmallTextFileTest, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directories(dir / "config.json" / "inside");
  EXPECT_THROW(SmallTextFile::WriteAtomically((dir / "config.json").string(), "{}"), IoError);
  EXPECT_TRUE(fs::is_directory(dir / "config.json" / "inside"));
  EXPECT_EQ(EntryCount(dir.Path()), 1u);
  EXPECT_THROW(SmallTextFile::WriteAtomically((dir / "missing" / "x").string(), "{}"),
               DirectoryNotFoundError);
  EXPECT_THROW(SmallTextFile::ReadAll((dir / "absent").string()), FileNotFoundError);
}

}  // namespace
}  // namespace kovra::test
