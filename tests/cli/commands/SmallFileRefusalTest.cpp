#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// The small files kovra reads (ignore rules, configuration, current-space pointer, activity
// settings, notes, the lock) replaced by a FIFO, a link to /dev/zero or a 100 MB file: every
// command ends at once, with a clear error naming the file or with the documented fallback,
// instead of hanging with the lock held or reading until memory runs out.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

enum class Kind { Fifo, LinkToZero, Huge };

void Plant(const fs::path& path, Kind kind) {
  fs::remove(path);
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::LinkToZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Kind::Huge:
      WriteFile(path, "");
      fs::resize_file(path, 100 * 1024 * 1024);
      break;
  }
}

// Runs kovra under a time limit, so a hang fails the test instead of stopping the suite.
ProcessResult RunBounded(const SnapshotWorkspace& w, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/timeout", "-s", "KILL",
                                std::to_string(kHangLimit.count()), KovraBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDirectory = w.Root();
  return RunProcess(argv, options);
}

// The enumerators' names, in their order.
const char* NameOf(Kind kind) {
  static constexpr const char* kNames[] = {"Fifo", "LinkToZero", "Huge"};
  return kNames[static_cast<int>(kind)];
}

struct Case {
  const char* name;
  std::string file;  // relative to the workspace
  std::vector<std::vector<std::string>> commands;
};

// The case's name in the test's listing.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(Kind kind, std::ostream* out) { *out << NameOf(kind); }

const Case kCases[] = {
    {"IgnoreRules", "kovraignore.json", {{"save"}}},
    {"Configuration",
     ".kovra/config.json",
     {{"save"}, {"gc"}, {"extract", "-o", "out", "@0"}, {"config", "show"}}},
    {"CurrentSpace",
     ".kovra/snapshots/current",
     {{"save"}, {"history"}, {"note"}, {"extract", "-o", "out", "@0"}}},
    {"Note", ".kovra/snapshots/main/NOTE", {{"note", "@0", "show"}}},
    {"Lock", ".kovra/.lock", {{"history"}, {"save"}}},
};

// Every file in every form but a huge lock file, which is an ordinary lock file (it is truncated,
// never read).
std::vector<std::tuple<Kind, Case>> Planted() {
  std::vector<std::tuple<Kind, Case>> planted;
  for (const Kind kind : {Kind::Fifo, Kind::LinkToZero, Kind::Huge}) {
    for (const Case& c : kCases) {
      if (kind != Kind::Huge || c.file != ".kovra/.lock") planted.emplace_back(kind, c);
    }
  }
  return planted;
}

// One file in one form per case, so the cases run side by side.
class SmallFileRefusalCases : public ::testing::TestWithParam<std::tuple<Kind, Case>> {};

TEST_P(SmallFileRefusalCases, EachSmallFileAsFifoLinkOrHugeFileEndsEveryCommandWithExitOne) {
  const auto& [kind, c] = GetParam();
  SnapshotWorkspace w;
  WriteFile(w / "file.txt", "content");
  const std::string id = w.Save();
  const std::string file = c.file == ".kovra/snapshots/main/NOTE"
                               ? ".kovra/snapshots/main/" + id + "/note.md"
                               : c.file;
  Plant(w / file, kind);
  for (const auto& command : c.commands) {
    const auto r = RunBounded(w, command);
    const std::string label = file + " / " + command[0] + " / kind " +
                              std::to_string(static_cast<int>(kind));
    EXPECT_EQ(r.exitCode, 1) << label << "\n" << r.err;
    EXPECT_NE(r.err.find((w / file).string()), std::string::npos) << label << "\n" << r.err;
    EXPECT_EQ(r.err.find("Crash report"), std::string::npos) << label;
  }
  EXPECT_EQ(w.Sql("select count(*) from snapshots"), "1") << file;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallFileRefusalCases,
    ::testing::ValuesIn(Planted()),
    [](const auto& info) {
      return std::string(std::get<1>(info.param).name) + "As" + NameOf(std::get<0>(info.param));
    });

// The activity log is best effort: broken settings switch recording off for the commands, and
// the activity command itself says what is wrong.
TEST(SmallFileRefusalTest, BrokenActivitySettingsLeaveCommandsWorking) {
  for (const Kind kind : {Kind::Fifo, Kind::LinkToZero, Kind::Huge}) {
    SnapshotWorkspace w;
    WriteFile(w / "file.txt", "content");
    const fs::path settings = w / ".kovra/activity/settings.json";
    Plant(settings, kind);
    EXPECT_EQ(RunBounded(w, {"save"}).exitCode, 0);
    EXPECT_EQ(RunBounded(w, {"history"}).exitCode, 0);
    const auto activity = RunBounded(w, {"activity", "list"});
    EXPECT_EQ(activity.exitCode, 1) << activity.err;
    EXPECT_NE(activity.err.find(settings.string()), std::string::npos) << activity.err;
  }
}

}  // namespace
}  // namespace kovra::test
