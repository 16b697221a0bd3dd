#include "core/common/fs/OpenBelowRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/common/fs/UniqueFd.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kOwn = "below the root";
const std::string kSecret = "outside the root";

// What an open gave: the file's text, or the error.
std::string Outcome(int fd) {
  if (fd < 0) return "errno " + std::to_string(errno);
  const UniqueFd file(fd);
  std::string text(64, '\0');
  const ssize_t got = ::read(file.Get(), text.data(), text.size());
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

// Both opens give the same for every path: the plain paths OpenDescending opens without the
// kernel's check below the root are those that cannot leave it, and every other path is
// confined as Open confines it.
TEST(OpenBelowRootTest, OpenDescendingConfinesEveryPathAsOpenDoes) {
  if (!OpenBelowRoot::Available()) GTEST_SKIP() << "openat2 is not available here.";
  test::TempDir temp;
  test::WriteFile(temp / "root/dir/file.txt", kOwn);
  test::WriteFile(temp / "outside/dir/file.txt", kSecret);
  fs::create_directory_symlink(temp / "outside/dir", temp / "root/link");
  fs::create_symlink(temp / "outside/dir/file.txt", temp / "root/dir/file-link");
  const UniqueFd root(::open((temp / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root.IsOpen());
  const std::string refusedOutside = "errno " + std::to_string(EXDEV);
  const std::string refusedLink = "errno " + std::to_string(ELOOP);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"dir/file.txt", kOwn},
      {"./dir/file.txt", kOwn},
      {"dir//file.txt", kOwn},
      {"dir/../dir/file.txt", kOwn},
      {"../outside/dir/file.txt", refusedOutside},
      {"dir/../../outside/dir/file.txt", refusedOutside},
      {(temp / "outside/dir/file.txt").string(), refusedOutside},
      {"link/file.txt", refusedLink},
      {"dir/file-link", refusedLink},
      {"dir/missing.txt", "errno " + std::to_string(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int flags = O_RDONLY | O_NOFOLLOW;
    EXPECT_EQ(Outcome(OpenBelowRoot::Open(root.Get(), c.path.c_str(), flags)), c.expected);
    EXPECT_EQ(Outcome(OpenBelowRoot::OpenDescending(root.Get(), c.path.c_str(), flags)),
              c.expected);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
