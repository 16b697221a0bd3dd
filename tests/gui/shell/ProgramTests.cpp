#include "gui/shell/Program.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "gui/support/ScopedUserFolders.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedUserFolders;
using test::WriteFile;

constexpr std::int64_t kDay = UtcTicks::kTicksPerSecond * 86'400;

// Sets a file's modification time to `ticks` (UTC, 100 ns).
void SetModified(const fs::path& path, std::int64_t ticks) {
  const std::int64_t unixTicks = ticks - UtcTicks::kUnixEpochTicks;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = unixTicks / UtcTicks::kTicksPerSecond;
  times[0].tv_nsec = times[1].tv_nsec = (unixTicks % UtcTicks::kTicksPerSecond) * 100;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// `count` reports "crash-gui-old-<i>.txt", report i written i minutes before `newest`.
std::vector<std::string> SeedReports(const fs::path& folder, int count, std::int64_t newest) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("crash-gui-old-" + std::to_string(i) + ".txt");
    WriteFile(folder / names.back(), "old report\n");
    SetModified(folder / names.back(), newest - i * 60 * UtcTicks::kTicksPerSecond);
  }
  return names;
}

std::exception_ptr Thrown(auto value) {
  try {
    throw value;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ProgramTest, WritesANamedReportWithTheFixedLinesAndTheException) {
  ScopedUserFolders folders;
  const std::string path =
      Program::WriteCrash("Main", Thrown(InvalidOperationError("The window broke.")));
  const fs::path folder = fs::path(folders.DataHome()) / "kovra/crash";
  EXPECT_EQ(fs::path(path).parent_path(), folder);
  const std::string name = fs::path(path).filename();
  std::smatch nameParts;
  ASSERT_TRUE(std::regex_match(
      name, nameParts,
      std::regex(R"(crash-gui-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})-(\d{3})-[0-9a-f]{32}\.txt)")))
      << name;

  const std::string text = ReadFile(path);
  std::smatch lines;
  ASSERT_TRUE(std::regex_match(
      text, lines,
      std::regex("Kovra Crash\nUTC: (\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})\\d{4}Z\n"
                 "Origin: Main\nOS: Linux [^\n]+\nProcess: x64\n\n"
                 "kovra::InvalidOperationError: The window broke.\n")))
      << text;
  // The name and the "UTC: " line show the same instant.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(nameParts[i], lines[i]) << i;
}

TEST(ProgramTest, DescribesThrownObjectsThatAreNoExceptions) {
  EXPECT_EQ(Program::DescribeException(Thrown(42)), "std::runtime_error: Unhandled: int\n");
  EXPECT_EQ(Program::DescribeException(Thrown(std::runtime_error("boom"))),
            "std::runtime_error: boom\n");
}

TEST(ProgramTest, ReportsGoBesideTheExecutableWithoutADataFolder) {
  ScopedUserFolders folders;
  ::setenv("XDG_DATA_HOME", "", 1);
  ::setenv("HOME", "  ", 1);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(Program::CrashFolder(), (self.parent_path() / "kovra/crash").string());
}

TEST(ProgramTest, CleanupKeepsTheNewestFiftyYoungerThanThirtyDays) {
  struct Case {
    const char* name;
    int seeded;
    int ageDaysOfOldest;  // the last seeded report is this old; the others are minutes apart
    std::size_t expectedSeededLeft;
  };
  const Case cases[] = {
      {"fifty and one more", 50, 0, 49},
      {"exactly fifty after the age pass", 49, 0, 49},
      {"a stale report among a few", 3, 31, 2},
      {"sixty, one of them stale", 60, 31, 49},
  };
  for (const Case& c : cases) {
    ScopedUserFolders folders;
    const fs::path folder = fs::path(folders.DataHome()) / "kovra/crash";
    fs::create_directories(folder);
    const std::int64_t now = UtcTicks::Now();
    std::vector<std::string> seeded = SeedReports(folder, c.seeded, now - kDay);
    if (c.ageDaysOfOldest > 0) SetModified(folder / seeded.back(), now - c.ageDaysOfOldest * kDay);
    // Neighbours that are never counted or deleted: the command line's reports, other names.
    const std::set<std::string> foreign = {"crash-cli-20200101-000000-000-x.txt",
                                           "crash-gui-20200101-000000-000-x.log", "notes.txt"};
    for (const std::string& name : foreign) {
      WriteFile(folder / name, "keep\n");
      SetModified(folder / name, now - 400 * kDay);
    }

    const std::string written = Program::WriteCrash("Main", Thrown(std::runtime_error("x")));

    const std::set<std::string> left = Names(folder);
    EXPECT_TRUE(left.contains(fs::path(written).filename())) << c.name;
    for (const std::string& name : foreign) EXPECT_TRUE(left.contains(name)) << c.name << name;
    std::size_t seededLeft = 0;
    for (std::size_t i = 0; i < seeded.size(); ++i) {
      const bool kept = left.contains(seeded[i]);
      seededLeft += kept ? 1 : 0;
      // The newest survive: a kept report is never older than a deleted one.
      EXPECT_EQ(kept, i < c.expectedSeededLeft) << c.name << " " << seeded[i];
    }
    EXPECT_EQ(seededLeft, c.expectedSeededLeft) << c.name;
  }
}

TEST(ProgramTest, WritingIntoAnUncreatableFolderThrows) {
  ScopedUserFolders folders;
  WriteFile(fs::path(folders.DataHome()) / "kovra", "a file where the folder belongs");
  EXPECT_THROW(Program::WriteCrash("Main", Thrown(std::runtime_error("x"))), KovraError);
  EXPECT_EQ(Program::WriteCrashLine("Main", Thrown(std::runtime_error("x"))).rfind(
                "The crash report could not be written: ", 0),
            0u);
}

// The fatal path prints where the report went: the one the event loop wrote for a failure of a
// UI-thread handler, else one written now with origin "Main".
TEST(ProgramTest, TheFatalLinesNameTheCrashReport) {
  ScopedUserFolders folders;
  const fs::path crash = fs::path(folders.DataHome()) / "kovra/crash";
  std::ostringstream printed;
  Program::ReportFatal(printed, Thrown(std::runtime_error("The loop broke.")), std::nullopt);
  ASSERT_EQ(Names(crash).size(), 1u);
  const fs::path written = crash / *Names(crash).begin();
  EXPECT_EQ(printed.str(), "Fatal error:\nThe loop broke.\nCrash report: " + written.string() + "\n");
  EXPECT_NE(ReadFile(written).find("\nOrigin: Main\n"), std::string::npos);

  std::ostringstream fromLoop;
  Program::ReportFatal(fromLoop, Thrown(std::runtime_error("The handler failed.")),
                       "Crash report: " + written.string());
  EXPECT_EQ(fromLoop.str(), "Fatal error:\nThe handler failed.\nCrash report: " + written.string() + "\n");
  EXPECT_EQ(Names(crash).size(), 1u) << "the loop's report is not written twice";
}

}  // namespace
}  // namespace kovra::gui
