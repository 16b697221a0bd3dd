#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/SmallTextFile.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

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

// A FIFO would block the open, a link to /dev/zero would feed bytes for ever and a huge file would
// take the memory; each is refused at once, before a byte is read.
TEST(SmallTextFileTest, LinksSpecialFilesAndOversizedFilesAreRefusedWithoutReading) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  WriteFile(dir / "real", "main\n");
  fs::create_symlink("real", dir / "link");
  WriteFile(dir / "big", "");
  fs::resize_file(dir / "big", SmallTextFile::kDefaultMaxBytes + 1);
  fs::create_directories(dir / "folder");
  for (const char* name : {"fifo", "zero", "link", "big", "folder"}) {
    const std::string path = (dir / name).string();
    EXPECT_THROW(SmallTextFile::ReadAll(path), RefusedFileError) << name;
    EXPECT_THROW(SmallTextFile::TryReadAll(path), RefusedFileError) << name;
  }
  EXPECT_EQ(SmallTextFile::ReadAll((dir / "big").string(), SmallTextFile::kNoteMaxBytes).size(),
            SmallTextFile::kDefaultMaxBytes + 1);
  EXPECT_EQ(SmallTextFile::TryReadAll((dir / "real").string()), "main\n");
  EXPECT_EQ(SmallTextFile::TryReadAll((dir / "absent").string()), std::nullopt);
}

}  // namespace
}  // namespace kovra::test
