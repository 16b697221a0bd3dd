#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/commands/DiffCommand.h"
#include "core/common/WorkerGroup.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// Names that differ only by blanks at either end, or by "\" against "/", are different names on
// this system: every comparison command tells them apart and prints them byte for byte.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::WriteFile;

// The lists and counts of one `kovra diff`, read from its text or its JSON; lists sorted, since
// the two engines may list in different orders.
struct Listed {
  std::set<std::string> rightOnly, leftOnly, changed;
  int unchanged = -1;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) {
  for (const auto& [name, list] : {std::pair{"right", &l.rightOnly}, std::pair{"left", &l.leftOnly},
                                   std::pair{"changed", &l.changed}}) {
    out << name << "[";
    for (const auto& p : *list) out << "<" << p << ">";
    out << "] ";
  }
  return out << "unchanged " << l.unchanged;
}

Listed FromText(const std::string& text) {
  Listed listed;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.starts_with("    > ")) listed.rightOnly.insert(line.substr(6));
    if (line.starts_with("    < ")) listed.leftOnly.insert(line.substr(6));
    if (line.starts_with("    * ")) listed.changed.insert(line.substr(6));
    if (line.starts_with("  Unchanged : ")) listed.unchanged = std::stoi(line.substr(14));
  }
  return listed;
}

Listed FromJson(const std::string& text) {
  const auto json = nlohmann::json::parse(text);
  Listed listed;
  for (const auto& p : json["rightOnly"]) listed.rightOnly.insert(p.get<std::string>());
  for (const auto& p : json["leftOnly"]) listed.leftOnly.insert(p.get<std::string>());
  for (const auto& p : json["changed"]) listed.changed.insert(p.get<std::string>());
  listed.unchanged = json["summary"]["unchanged"].get<int>();
  EXPECT_EQ(json["summary"]["rightOnly"].get<std::size_t>(), listed.rightOnly.size());
  EXPECT_EQ(json["summary"]["leftOnly"].get<std::size_t>(), listed.leftOnly.size());
  EXPECT_EQ(json["summary"]["changed"].get<std::size_t>(), listed.changed.size());
  return listed;
}

// @1 holds five names that differ only by blanks or by "\" against "/"; @0, and the working
// folder after it, edit two of them, delete one and add a name with blanks at both ends.
class DiffExactNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "plain\n");
    WriteFile(w_ / " a.txt", "lead\n");
    WriteFile(w_ / "a.txt ", "trail\n");
    WriteFile(w_ / "b\\c.txt", "backslash\n");
    WriteFile(w_ / "b/c.txt", "slash\n");
    w_.Save();
    WriteFile(w_ / " a.txt", "lead edited\n");
    WriteFile(w_ / "b\\c.txt", "backslash edited\n");
    fs::remove(w_ / "a.txt ");
    WriteFile(w_ / " new ", "new\n");
    w_.Save();
  }

  ProcessResult Run(std::vector<std::string> args) {
    const ProcessResult r = w_.Kovra(args);
    std::string line;
    for (const auto& a : args) line += "[" + a + "]";
    EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
    return r;
  }

  test::SnapshotWorkspace w_;
};

TEST_F(DiffExactNamesTest, BothEnginesTextAndJsonGiveTheSameExactNames) {
  // The folder "b" and the kovraignore.json that init writes are unchanged too.
  const Listed expected{{" new "}, {"a.txt "}, {" a.txt", "b\\c.txt"}, 4};
  const Listed reversed{{"a.txt "}, {" new "}, {" a.txt", "b\\c.txt"}, 4};
  const struct {
    std::vector<std::string> args;
    bool json;
    const Listed& expected;
  } rows[] = {
      {{"diff", "@1", "@0"}, false, expected},                          // fast engine
      {{"diff", "@1", "@0", "--limit", "-1"}, false, expected},         // general engine
      {{"diff", "@1", "@0", "--json"}, true, expected},                 // fast, as the desktop reads it
      {{"diff", "@1", "@0", "--json", "--limit", "-1"}, true, expected},  // general
      {{"diff", "@1", "."}, false, expected},                           // the working folder
      {{"diff", "@1", ".", "--json"}, true, expected},
      {{"diff", ".", "@1", "--limit", "-1"}, false, reversed},          // working folder on the left
      {{"diff", "@0", "@1", "--json"}, true, reversed},
  };
  for (const auto& row : rows) {
    std::string line;
    for (const auto& a : row.args) line += "[" + a + "]";
    SCOPED_TRACE(line);
    const ProcessResult r = Run(row.args);
    EXPECT_EQ(row.json ? FromJson(r.out) : FromText(r.out), row.expected) << r.out;
  }

  // Right after the save nothing differs: every name found itself.
  const Listed nothing{{}, {}, {}, 7};
  EXPECT_EQ(FromText(Run({"diff", "@0", "."}).out), nothing);
  EXPECT_EQ(FromJson(Run({"diff", "@0", ".", "--json"}).out), nothing);
}

TEST_F(DiffExactNamesTest, DiffFileAndDiffTextCompareTheNameAsGiven) {
  enum class Is { Same, Different, LeftOnly, RightOnly };
  const struct {
    std::string name;
    Is is;
    std::string leftLine, rightLine;  // the changed line of diff-text
  } rows[] = {
      {"a.txt", Is::Same, "", ""},
      {" a.txt", Is::Different, "lead", "lead edited"},
      {"a.txt ", Is::LeftOnly, "", ""},
      {"b\\c.txt", Is::Different, "backslash", "backslash edited"},
      {"b/c.txt", Is::Same, "", ""},
      {" new ", Is::RightOnly, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("<" + row.name + ">");
    // The working folder holds what @0 holds.
    for (const std::string right : {"@0", "."}) {
      const ProcessResult file = w_.Kovra({"diff-file", "@1", right, "--", row.name});
      const ProcessResult text = w_.Kovra({"diff-text", "@1", right, "--", row.name});
      switch (row.is) {
        case Is::Same:
          EXPECT_EQ(file.exitCode, 0) << file.err;
          EXPECT_TRUE(file.out.starts_with("Status: same\nPath  : " + row.name + "\n")) << file.out;
          EXPECT_EQ(text.out, "No differences.\n") << text.err;
          break;
        case Is::Different:
          EXPECT_EQ(file.exitCode, 0) << file.err;
          EXPECT_TRUE(file.out.starts_with("Status: different\nPath  : " + row.name + "\n"))
              << file.out;
          EXPECT_EQ(text.exitCode, 0) << text.err;
          EXPECT_EQ(text.out, "--- left:@1/" + row.name + "\n+++ right:" + right + "/" + row.name +
                                  "\n@@ -1,1 +1,1 @@\n-" + row.leftLine + "\n+" + row.rightLine +
                                  "\n");
          break;
        case Is::LeftOnly:
        case Is::RightOnly: {
          const std::string side = row.is == Is::LeftOnly ? "right" : "left";
          const std::string message = "Error: file not found on " + side + " side: " + row.name + "\n";
          for (const ProcessResult* r : {&file, &text}) {
            EXPECT_EQ(r->exitCode, 4) << r->err;
            EXPECT_TRUE(r->err.ends_with(message)) << r->err;
          }
          break;
        }
      }
    }
  }
}

// A file edited without a change of length and then given back its old time (as cp -p, rsync -t
// and tar do) is read, not taken for unchanged.
TEST_F(DiffExactNamesTest, AnEditWhoseLengthAndTimeWereRestoredIsFound) {
  WriteFile(w_ / "a.txt", "hello world\n");
  w_.Save();
  struct stat saved {};
  ASSERT_EQ(::stat((w_ / "a.txt").c_str(), &saved), 0);
  WriteFile(w_ / "a.txt", "HELLO WORLD\n");
  const struct timespec times[2] = {saved.st_atim, saved.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (w_ / "a.txt").c_str(), times, 0), 0);

  const ProcessResult r = Run({"diff", "@0", "."});
  EXPECT_NE(r.out.find("  Changed   : 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Changed\n    * a.txt\n"), std::string::npos) << r.out;
}

// Standard error goes to a file and the current directory is `folder` until destruction.
class DiffCommandInProcess {
 public:
  explicit DiffCommandInProcess(const fs::path& folder)
      : previousFolder_(fs::current_path()), savedErr_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int file = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    fs::current_path(folder);
  }
  ~DiffCommandInProcess() {
    std::fflush(stderr);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedErr_);
    fs::current_path(previousFolder_);
  }
  std::string Err() const {
    std::fflush(stderr);
    return test::ReadFile(errPath_);
  }

 private:
  test::TempDir scratch_;
  fs::path errPath_ = scratch_ / "stderr";
  fs::path previousFolder_;
  int savedErr_;
};

TEST_F(DiffExactNamesTest, AThreadThatCannotStartEndsTheDiffWithExitOneAndAMessage) {
  for (int i = 0; i < 30; ++i) WriteFile(w_ / "many" / std::to_string(i), "x");
  // Every start of the run in turn fails: the snapshot side's reader, a hashing worker, the
  // producer, or a helper of the scan.
  bool completed = false;
  for (int started = 0; !completed; ++started) {
    SCOPED_TRACE(started);
    ASSERT_LT(started, 64);
    const WorkerGroup::StartFailureForTesting failure(started);
    const DiffCommandInProcess run(w_.Root());
    const int exitCode = DiffCommand().Run({"@0", ".", "--no-list"}, {});
    if (exitCode == 0) {
      completed = true;
      continue;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(run.Err().find("Error: Failed to start a worker thread of the "), std::string::npos)
        << run.Err();
  }
}

}  // namespace
}  // namespace kovra
