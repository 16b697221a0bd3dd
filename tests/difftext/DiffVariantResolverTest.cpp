#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/KovraPaths.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/difftext/DiffVariantFileResolver.h"
#include "core/difftext/DiffVariantRefResolver.h"
#include "core/difftext/DiffVariantUserException.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

TEST(DiffVariantRefResolverTest, DotTokensNeedNoRepositoryAndPathsOrAMissingDatabaseAreRefused) {
  test::TempDir w;
  for (const std::string token : {".", " . ", "./", ".\\"}) {
    const DiffVariantRef ref = DiffVariantRefResolver::Resolve(w.Str(), "main", token);
    EXPECT_TRUE(ref.IsWorkingFolder()) << token;
    EXPECT_EQ(ref.Display, ".");
    EXPECT_EQ(ref.Token, token);
    EXPECT_FALSE(ref.ManifestDbPath);
  }
  WriteFile(w / "@0", "a file named like a selector");
  try {
    DiffVariantRefResolver::Resolve(w.Str(), "main", "@0");
    ADD_FAILURE() << "a token naming a file was taken";
  } catch (const DiffVariantUserException& error) {
    EXPECT_EQ(std::string(error.what()),
              "Path input is not supported for diff-file/diff-text. Use '.' for working folder, "
              "or a snapshot selector (<id|@N>). Input: @0");
  }
  try {
    DiffVariantRefResolver::Resolve(w.Str(), "main", "@1");
    ADD_FAILURE() << "resolved without manifest.db";
  } catch (const DiffVariantUserException& error) {
    EXPECT_EQ(std::string(error.what()),
              "manifest.db not found: " + KovraPaths::GetManifestDbPath(w.Str()));
  }
}

TEST(DiffVariantFileResolverTest, WorkingFolderEntriesAreSeenWithoutFollowingLinks) {
  test::TempDir w;
  test::TempDir outside;
  WriteFile(w / "a.txt", "12345");
  WriteFile(w / "dir/in.txt", "x");
  WriteFile(outside / "secret.txt", "secret");
  fs::create_symlink("a.txt", w / "file-link");
  fs::create_symlink("dir", w / "dir-link");
  fs::create_symlink("missing", w / "broken-link");
  fs::create_directory_symlink(outside.Path(), w / "out");
  ASSERT_EQ(::mkfifo((w / "fifo").c_str(), 0600), 0);
  const ConfinedDirectory root(w.Str());
  DiffVariantRef ref;

  struct Case {
    const char* path;
    bool exists;
    bool directory;
    bool special;
    std::int64_t bytes;
  };
  const std::vector<Case> cases = {
      {"a.txt", true, false, false, 5},   {"dir", true, true, false, 0},
      {"dir/in.txt", true, false, false, 1}, {"file-link", true, false, true, 5},
      {"dir-link", true, true, false, 0}, {"broken-link", true, false, true, 7},
      {"fifo", true, false, true, 0},     {"none.txt", false, false, false, 0},
      {"a.txt/below", false, false, false, 0}, {"nodir/x", false, false, false, 0},
  };
  for (const auto& c : cases) {
    const auto entry = DiffVariantFileResolver::ResolveWorkingFile(root, ref, c.path);
    EXPECT_EQ(entry.Exists, c.exists) << c.path;
    EXPECT_EQ(entry.IsDirectory, c.directory) << c.path;
    EXPECT_EQ(entry.IsSpecial, c.special) << c.path;
    EXPECT_EQ(entry.Bytes, c.bytes) << c.path;
    EXPECT_EQ(entry.LogicalPath, c.path);
    EXPECT_FALSE(entry.ContentHash);
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"out/secret.txt", "Path escapes workspace: out/secret.txt"},
      {"dir-link/in.txt", "Path escapes workspace: dir-link/in.txt"},
      {".kovra/config.json", "Path is inside the repository folder: .kovra/config.json"},
      {".KOVRA", "Path is inside the repository folder: .KOVRA"},
  };
  for (const auto& [path, message] : refused) {
    try {
      DiffVariantFileResolver::ResolveWorkingFile(root, ref, path);
      ADD_FAILURE() << path << " was looked up";
    } catch (const DiffVariantUserException& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(DiffVariantFileResolverTest, SnapshotFilesAreFoundByTheSnapshotsCaseRule) {
  test::SnapshotWorkspace w;
  WriteFile(w / "README.md", "hello\n");
  WriteFile(w / "docs/guide.md", "guide\n");
  w.Save();
  const std::string root = w.Root().string();
  DiffVariantRef ref = DiffVariantRefResolver::Resolve(root, "main", "@0");
  ASSERT_FALSE(ref.IsWorkingFolder());
  EXPECT_TRUE(ref.HasTree);
  EXPECT_TRUE(ref.CaseSensitive);

  const auto found = DiffVariantFileResolver::ResolveSnapshotFile(ref, "docs/guide.md");
  EXPECT_TRUE(found.Exists);
  EXPECT_EQ(found.Bytes, 6);
  EXPECT_EQ(found.ContentHash->size(), 64u);
  EXPECT_FALSE(found.WorkingPath);
  // A folder or another spelling is no file of a case-sensitive snapshot.
  EXPECT_FALSE(DiffVariantFileResolver::ResolveSnapshotFile(ref, "docs").Exists);
  EXPECT_FALSE(DiffVariantFileResolver::ResolveSnapshotFile(ref, "readme.md").Exists);

  w.Sql("UPDATE snapshots SET case_sensitive=0;");
  ref = DiffVariantRefResolver::Resolve(root, "main", "@0");
  EXPECT_FALSE(ref.CaseSensitive);
  const auto folded = DiffVariantFileResolver::ResolveSnapshotFile(ref, "readme.md");
  EXPECT_TRUE(folded.Exists);
  EXPECT_EQ(folded.LogicalPath, "README.md");
}

TEST(DiffVariantFileResolverTest, ComparableFilesAndTheFirstReasonWhenNot) {
  DiffVariantFileEntry file;
  file.Exists = true;
  DiffVariantFileEntry missing;
  DiffVariantFileEntry folder = file;
  folder.IsDirectory = true;
  DiffVariantFileEntry special = file;
  special.IsSpecial = true;
  struct Case {
    DiffVariantFileEntry left;
    DiffVariantFileEntry right;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {file, file, std::nullopt},
      {missing, missing, "file not found on either side: p"},
      {missing, folder, "file not found on left side: p"},
      {special, missing, "file not found on right side: p"},
      {folder, special, "path is a directory on left side: p"},
      {special, folder, "path is a directory on right side: p"},
      {special, special, "path is not a regular file on left side: p"},
      {file, special, "path is not a regular file on right side: p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiffVariantFileResolver::ValidateComparableFiles(c.left, c.right, "p"), c.message)
        << c.message.value_or("comparable");
  }
}

}  // namespace
}  // namespace kovra
