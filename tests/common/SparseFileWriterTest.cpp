#include "core/common/SparseFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "core/common/fs/UniqueFd.h"
#include "support/FileHoles.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

// Content given as appends; "d<n>" is n bytes of data, "z<n>" n zero bytes, "|" ends an append.
std::vector<std::string> AppendsOf(const std::string& layout) {
  std::vector<std::string> appends(1);
  std::size_t i = 0;
  char fill = 'a';
  while (i < layout.size()) {
    if (layout[i] == '|') {
      appends.emplace_back();
      ++i;
      continue;
    }
    const char kind = layout[i++];
    std::size_t end = i;
    while (end < layout.size() && std::isdigit(static_cast<unsigned char>(layout[end]))) ++end;
    const std::size_t count = std::stoul(layout.substr(i, end - i));
    i = end;
    appends.back() += kind == 'z' ? std::string(count, '\0') : std::string(count, fill++);
  }
  return appends;
}

// Whatever holes are left, the file reads back as exactly what was appended, however the content
// was cut into appends; whole zero blocks are holes where the file system keeps them.
// An empty file at `path`, in place of what the case before left there.
UniqueFd CreateAnew(const std::string& path) {
  ::unlink(path.c_str());
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
}

TEST(SparseFileWriterTest, FileReadsBackAsAppendedWithZeroBlocksLeftOut) {
  constexpr std::size_t kB = 4096;
  const struct {
    const char* label;
    std::string layout;
    std::size_t maxDataBlocks;  // blocks at most allocated on a file system that keeps holes
  } cases[] = {
      {"data only", "d10000", 3},
      {"zeros only, ends in a hole", "z65536", 0},
      {"hole between data", "d100z40960d100", 2},
      {"hole at the start", "z16384d5", 1},
      {"zeros shorter than a block stay data", "d10z4000d10", 2},
      {"a zero run split over appends", "d4096z2048|z2048z8192|d1", 3},
      {"appends that split blocks", "d1000|z20000|d1000|z9000", 4},
      {"empty", "", 0},
  };
  TempDir temp;
  for (const auto& c : cases) {
    const std::string path = (temp / "f").string();
    UniqueFd fd = CreateAnew(path);
    ASSERT_TRUE(fd.IsOpen());
    std::string expected;
    {
      SparseFileWriter writer(fd.Get(), path);
      for (const auto& append : AppendsOf(c.layout)) {
        writer.Append(std::span(reinterpret_cast<const std::uint8_t*>(append.data()),
                                append.size()));
        expected += append;
      }
      EXPECT_EQ(writer.Length(), static_cast<std::int64_t>(expected.size())) << c.label;
      writer.Finish();
    }
    fd.Reset();
    EXPECT_EQ(ReadFile(temp / "f"), expected) << c.label;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), expected.size()) << c.label;
    if (info.st_blksize == static_cast<blksize_t>(kB)) {
      EXPECT_LE(static_cast<std::size_t>(info.st_blocks) * 512, c.maxDataBlocks * kB) << c.label;
    }
  }
}

// A writer handed the block its caller learned measures zero runs in that block, not in the file
// system's; one handed none learns the file system's. Where the first hole begins shows which.
TEST(SparseFileWriterTest, ZeroRunsAreMeasuredInTheBlockTheWriterWasGiven) {
  const struct {
    const char* label;
    std::size_t block;  // 0: learned from the file
    std::string layout;
    std::int64_t firstHole;  // the length when there is none
  } cases[] = {
      {"learned, a zero block is a hole", 0, "d4096z4096d1", 4096},
      {"learned, at the start", 0, "z4096d1", 0},
      {"given the file system's", 4096, "d4096z4096d1", 4096},
      {"a zero run shorter than the given block stays data", 8192, "d4096z4096d1", 8193},
      {"a whole given block of zeros is a hole", 8192, "d8192z8192d1", 8192},
      {"a given block holding data is written whole", 8192, "z4096d4096z8192d1", 8192},
  };
  TempDir temp;
  if (!KeepsHolesOf4096Bytes(temp.Path())) {
    GTEST_SKIP() << "The temporary folder's file system keeps no holes of 4096 bytes.";
  }
  for (const auto& c : cases) {
    const std::string path = (temp / "f").string();
    UniqueFd fd = CreateAnew(path);
    ASSERT_TRUE(fd.IsOpen());
    std::string expected;
    {
      SparseFileWriter writer(fd.Get(), path, c.block);
      EXPECT_EQ(writer.Block(), c.block == 0 ? 4096 : c.block) << c.label;
      for (const auto& append : AppendsOf(c.layout)) {
        writer.Append(std::span(reinterpret_cast<const std::uint8_t*>(append.data()),
                                append.size()));
        expected += append;
      }
      writer.Finish();
    }
    fd.Reset();
    EXPECT_EQ(ReadFile(temp / "f"), expected) << c.label;
    EXPECT_EQ(FirstHoleOf(temp / "f"), c.firstHole) << c.label;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
