#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include "core/common/fs/UniqueDir.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

// A listing read to its end has given its buffer back; asking again, also after a move, must
// still say "end" (null, errno 0), and its descriptor must still reach the entries.
TEST(UniqueDirTest, ListsEveryNameOnceAndStaysAtItsEndWhenAskedAgain) {
  struct Case {
    const char* label;
    int names;
    std::size_t nameLength;
  };
  // The last case needs several reads of the listing's buffer.
  const Case cases[] = {{"empty", 0, 0}, {"three names", 3, 8}, {"many long names", 1500, 60}};
  for (const Case& c : cases) {
    TempDir dir;
    std::set<std::string> expected;
    for (int i = 0; i < c.names; ++i) {
      std::string name = std::to_string(i);
      name.resize(std::max(name.size(), c.nameLength), 'n');
      std::ofstream(dir / name).put('x');
      expected.insert(name);
    }
    UniqueDir listing = UniqueDir::Open(dir.Path().string());
    ASSERT_TRUE(listing.IsOpen()) << c.label;
    std::set<std::string> listed;
    while (const dirent* entry = listing.Next()) {
      EXPECT_TRUE(listed.insert(entry->d_name).second) << c.label << ": " << entry->d_name;
    }
    EXPECT_EQ(errno, 0) << c.label;
    EXPECT_EQ(listed, expected) << c.label;

    errno = EINVAL;
    EXPECT_EQ(listing.Next(), nullptr) << c.label;
    EXPECT_EQ(errno, 0) << c.label;
    UniqueDir moved = std::move(listing);
    errno = EINVAL;
    EXPECT_EQ(moved.Next(), nullptr) << c.label;
    EXPECT_EQ(errno, 0) << c.label;
    if (!expected.empty()) {
      struct stat info {};
      EXPECT_EQ(::fstatat(moved.Fd(), expected.begin()->c_str(), &info, AT_SYMLINK_NOFOLLOW), 0)
          << c.label;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.label;
    }
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
