#include "core/extract/ExtractExecutor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/KovraErrors.h"
#include "support/FileHoles.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using FileWriting = ExtractExecutor::FileWriting;
using FolderKeeping = ConfinedDirectory::FolderKeeping;

class ExtractExecutorTest : public ::testing::Test {
 protected:
  CompactManifestFile File(const std::string& path, const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return {path, static_cast<std::int64_t>(bytes.size()), "",
            std::vector<std::string>{store_.StoreChunk(bytes).Ref.ChunkId}};
  }
  fs::path Out() const { return dir_ / "out"; }
  // Every name below `folder`, "/"-separated, folders too.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  ZstdCasChunkStore store_{(dir_ / "cas").string(), 1};
};

// Both ways of writing: a file's path never holds part of a file, and a failed write leaves
// nothing of its own behind. Only the rename replaces what stands at the path.
TEST_F(ExtractExecutorTest, AFileIsWrittenWholeOrNotAtAllAndOnlyARenameReplaces) {
  for (const FileWriting writing : {FileWriting::ReplaceByRename, FileWriting::CreateNew}) {
    SCOPED_TRACE(writing == FileWriting::CreateNew ? "create new" : "replace by rename");
    fs::remove_all(Out());
    fs::create_directories(Out() / "d");
    test::WriteFile(Out() / "d" / "old.txt", "what stood there");
    const ConfinedDirectory root(Out().string(), ConfinedDirectory::LinkMeaning::BlockedForSafety,
                                 writing == FileWriting::CreateNew ? FolderKeeping::KeepOpened
                                                                   : FolderKeeping::OpenEachTime);
    const ExtractExecutor executor(&store_, writing);

    executor.ExecuteOneFile(File("d/e/new.txt", "new file"), root, {});
    EXPECT_EQ(test::ReadFile(Out() / "d/e/new.txt"), "new file");

    if (writing == FileWriting::CreateNew) {
      EXPECT_THROW(executor.ExecuteOneFile(File("d/old.txt", "replaced"), root, {}), IoError);
      EXPECT_EQ(test::ReadFile(Out() / "d/old.txt"), "what stood there");
    } else {
      executor.ExecuteOneFile(File("d/old.txt", "replaced"), root, {});
      EXPECT_EQ(test::ReadFile(Out() / "d/old.txt"), "replaced");
    }

    // A chunk list longer than the recorded length, and a missing chunk: nothing stays.
    CompactManifestFile tooLong = File("d/long.txt", "four");
    tooLong.Bytes = 3;
    EXPECT_THROW(executor.ExecuteOneFile(tooLong, root, {}), InvalidDataError);
    CompactManifestFile missing = File("d/missing.txt", "x");
    missing.ChunkHashes->push_back(std::string(64, 'A'));
    EXPECT_THROW(executor.ExecuteOneFile(missing, root, {}), InvalidDataError);
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"d", "d/e", "d/e/new.txt", "d/old.txt"}));
  }
}

// An extraction keeps the output folders it opened. A folder swapped for a link to a folder
// outside while the extraction runs is never written through.
TEST_F(ExtractExecutorTest, ALinkSwappedInForAKeptOutputFolderIsNeverWrittenThrough) {
  fs::create_directories(Out());
  fs::create_directories(dir_ / "outside");
  const ConfinedDirectory root(Out().string(), ConfinedDirectory::LinkMeaning::BlockedForSafety,
                               FolderKeeping::KeepOpened);
  const ExtractExecutor executor(&store_, FileWriting::CreateNew);
  executor.ExecuteOneFile(File("a/b/one.txt", "one"), root, {});
  fs::rename(Out() / "a", Out() / "moved");
  fs::create_directory_symlink(dir_ / "outside", Out() / "a");
  try {
    executor.ExecuteOneFile(File("a/b/two.txt", "two"), root, {});
    executor.ExecuteOneFile(File("a/c/three.txt", "three"), root, {});
  } catch (const std::exception&) {
    // Failing is allowed; writing through the link is not.
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));

  // A root that keeps nothing meets the link and refuses it.
  const ConfinedDirectory fresh(Out().string());
  EXPECT_THROW(executor.ExecuteOneFile(File("a/d/four.txt", "four"), fresh, {}),
               InvalidOperationError);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
}

// One executor writes many files: each of them, not only the first, leaves its whole zero blocks
// out as holes and reads back as it was stored, whichever way it is written.
TEST_F(ExtractExecutorTest, EveryFileAnExecutorWritesKeepsItsZeroBlocksAsHoles) {
  if (!test::KeepsHolesOf4096Bytes(dir_.Path())) {
    GTEST_SKIP() << "The temporary folder's file system keeps no holes of 4096 bytes.";
  }
  const std::string zeros(4096, '\0');
  const struct {
    const char* path;
    std::string content;
    std::int64_t firstHole;  // the length when there is none
  } files[] = {
      {"a.bin", std::string(4096, 'a') + zeros + zeros + "a", 4096},
      {"d/b.bin", zeros + "b", 0},
      {"d/c.bin", std::string(5000, 'c') + zeros + zeros, 8192},
      {"d/e.bin", std::string(3000, 'e') + zeros, 3000 + 4096},
  };
  for (const FileWriting writing : {FileWriting::ReplaceByRename, FileWriting::CreateNew}) {
    SCOPED_TRACE(writing == FileWriting::CreateNew ? "create new" : "replace by rename");
    fs::remove_all(Out());
    fs::create_directories(Out());
    const ConfinedDirectory root(Out().string(), ConfinedDirectory::LinkMeaning::BlockedForSafety,
                                 FolderKeeping::KeepOpened);
    const ExtractExecutor executor(&store_, writing);
    for (const auto& file : files) {
      executor.ExecuteOneFile(File(file.path, file.content), root, {});
      EXPECT_TRUE(test::ReadFile(Out() / file.path) == file.content) << file.path;
      EXPECT_EQ(test::FirstHoleOf(Out() / file.path), file.firstHole) << file.path;
    }
  }
}

}  // namespace
}  // namespace kovra
