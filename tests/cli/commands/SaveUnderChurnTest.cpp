#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The number of snapshots `history list` shows.
int SnapshotCount(const SnapshotWorkspace& w) {
  const auto r = w.Kovra({"history", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::regex line("^@[0-9]+ ", std::regex::multiline);
  return static_cast<int>(
      std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), line), {}));
}

// Until stopped, appends to grow.dat (and empties it now and then, so it also shrinks).
void Append(const fs::path& path, const std::atomic<bool>& stop) {
  const std::string block = RandomBytes(64 * 1024, 7);
  std::size_t written = 0;
  while (!stop) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    written += block.size();
    if (written >= (16u << 20)) {
      out.close();
      fs::resize_file(path, 0);
      written = 0;
    }
  }
}

// Until stopped, turns `path` from a file into a link, a FIFO and a folder and back.
void ChangeKinds(const fs::path& path, const std::atomic<bool>& stop) {
  while (!stop) {
    WriteFile(path, "a file for now");
    fs::remove(path);
    fs::create_symlink("grow.dat", path);
    fs::remove(path);
    ::mkfifo(path.c_str(), 0600);
    fs::remove(path);
    fs::create_directory(path);
    fs::remove(path);
  }
}

// Files that grow, shrink and change their kind while they are saved: every kind of save ends
// with exit 0, and every snapshot it made passes both checking commands, which compare the
// snapshot's totals, trees and content rows with each other and with the stored chunks. How much
// churn each save met depends on timing; what is checked does not.
TEST(SaveUnderChurnTest, EverySaveSucceedsAndEverySnapshotPassesVerifyAndValidate) {
  SnapshotWorkspace w;
  WriteFile(w / "steady.bin", RandomBytes(300000, 1));
  WriteFile(w / "docs/readme.txt", "hello");
  w.Save();

  std::atomic<bool> stop{false};
  std::thread appender(Append, w / "grow.dat", std::cref(stop));
  std::thread changer(ChangeKinds, w / "docs/kind", std::cref(stop));
  const std::vector<std::vector<std::string>> saves = {
      {"save"}, {"autosave"}, {"save", "--full"}};
  std::string failures;
  int runs = 0;
  int leftOut = 0;
  for (int round = 0; round < 4; ++round) {
    for (const auto& args : saves) {
      const auto r = w.Kovra(args);
      ++runs;
      if (r.exitCode != 0) failures += args[0] + ": " + std::to_string(r.exitCode) + " " + r.err;
      if (r.out.find("no_longer_a_file") != std::string::npos) ++leftOut;
    }
  }
  stop = true;
  appender.join();
  changer.join();
  EXPECT_EQ(failures, "");
  RecordProperty("saves", runs);
  RecordProperty("files_left_out_as_no_longer_a_file", leftOut);

  const int snapshots = SnapshotCount(w);
  EXPECT_GE(snapshots, 2);
  std::string damaged;
  for (int i = 0; i < snapshots; ++i) {
    for (const char* check : {"verify", "validate"}) {
      const auto r = w.Kovra({check, fmt::format("@{}", i)});
      if (r.exitCode != 0) {
        damaged += std::string(check) + " @" + std::to_string(i) + ": " +
                   std::to_string(r.exitCode) + "\n" + r.out + r.err;
      }
    }
  }
  EXPECT_EQ(damaged, "");
}

// A folder whose path is longer than the system lets a path be is left out and listed; the rest
// of the working folder is saved, and the snapshot passes both checks.
TEST(SaveUnderChurnTest, AFolderTooDeepToOpenByItsPathIsLeftOutAndListed) {
  SnapshotWorkspace w;
  WriteFile(w / "top.txt", "top");
  // Made one level at a time from the folder above, since no path of that length can be opened.
  int folder = ::open(w.Root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int level = 0; level < 25; ++level) {
    const std::string name = std::string(200, 'd') + std::to_string(level);
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(next, 0);
    folder = next;
  }
  const int file = ::openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  ::close(folder);

  const auto save = w.Kovra({"save"});
  ASSERT_EQ(save.exitCode, 0) << save.err;
  EXPECT_THAT(save.out, HasSubstr("    path_too_long: 1\n"));
  for (const char* check : {"verify", "validate"}) {
    const auto r = w.Kovra({check, "@0"});
    EXPECT_EQ(r.exitCode, 0) << check << "\n" << r.out << r.err;
  }
  TempDir out;
  const auto extract = w.Kovra({"extract", "--output", (out / "x").string(), "@0"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(ReadFile(out / "x/top.txt"), "top");
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
