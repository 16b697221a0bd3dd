#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

constexpr std::int64_t kLength = 64 << 20;
constexpr std::int64_t kIsland = 100 * 1024;

std::int64_t AllocatedBytes(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// A 64 MiB file of a few data islands in holes, saved, then extracted and restored: both copies
// hold the same bytes and take about as little room on the disk as the original.
TEST(SparseFileRoundTripTest, ExtractAndRestoreWriteZeroRunsAsHoles) {
  SnapshotWorkspace w;
  const fs::path sparse = w / "sparse.bin";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    for (const std::int64_t at : {std::int64_t{0}, kLength / 2 + 12345, kLength - kIsland}) {
      const std::string island = RandomBytes(kIsland, static_cast<unsigned>(at));
      ASSERT_EQ(::pwrite(fd, island.data(), island.size(), at),
                static_cast<ssize_t>(island.size()));
    }
    ASSERT_EQ(::ftruncate(fd, kLength), 0);
    ::close(fd);
  }
  const std::int64_t original = AllocatedBytes(sparse);
  if (original > kLength / 4) GTEST_SKIP() << "The temporary folder's file system keeps no holes.";
  const std::string content = ReadFile(sparse);
  w.Save();

  TempDir out;
  const auto extract = w.Kovra({"extract", "--output", (out / "x").string(), "@0"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  fs::remove(sparse);
  const auto restore = w.Kovra({"restore", "--path", "sparse.bin", "@0"});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;

  for (const fs::path& copy : {out / "x/sparse.bin", sparse}) {
    EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(kLength)) << copy;
    EXPECT_TRUE(ReadFile(copy) == content) << copy;
    const std::int64_t allocated = AllocatedBytes(copy);
    RecordProperty(copy == sparse ? "restored_allocated_bytes" : "extracted_allocated_bytes",
                   std::to_string(allocated));
    // The islands, a block at each of their ends, and a block at each chunk boundary.
    EXPECT_LT(allocated, original + (1 << 20)) << copy;
  }
  RecordProperty("original_allocated_bytes", std::to_string(original));
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
