#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/KovraPaths.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

constexpr int kFiles = 24000;
constexpr int kKeptFiles = 4000;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

test::ProcessResult Kovra(const fs::path& workspace, const std::vector<std::string>& args) {
  test::ProcessOptions options;
  options.workingDirectory = workspace;
  return test::RunKovra(args, options);
}

// A read transaction on the file-metadata cache, held by this process: the maintenance's
// checkpoint waits for it (up to its busy timeout), so a run never gets past the last phase
// before a cancel sent in any phase has reached it.
class CacheReader {
 public:
  explicit CacheReader(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  ~CacheReader() { sqlite3_close_v2(db_); }
  CacheReader(const CacheReader&) = delete;
  CacheReader& operator=(const CacheReader&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// Starts `kovra gc` with a pipe as standard input, reads its standard error up to the first
// line that begins with `trigger`, writes "cancel" and gives the whole run's result.
test::ProcessResult CancelGcAt(const fs::path& workspace, const std::string& trigger) {
  test::ProcessOptions options;
  options.workingDirectory = workspace;
  options.environment["KOVRA_STDIN_CANCEL"] = "1";
  test::PipedChild child = test::PipedChild::Spawn({test::KovraBinary(), "gc"}, options, true,
                                                   nullptr);
  test::ProcessResult result;
  std::string pending;
  bool sent = false;
  char buffer[4096];
  while (!sent) {
    const ssize_t n = ::read(child.err, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; !sent && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      result.err += pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (line.starts_with(trigger)) sent = true;
    }
  }
  result.err += pending;
  EXPECT_TRUE(sent) << "No line began with '" << trigger << "':\n" << result.err;
  child.Drain(sent ? "cancel\n" : "", result);
  result.exitCode = child.WaitForExitCode();
  return result;
}

// A repository of some 24,000 chunks, most of them garbage: a save of many small files of random
// content, a second save that keeps a few of them, and the first snapshot deleted.
class GcCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) {
      WriteFile(Root() / FileName(i), test::RandomBytes(160 + i % 97, static_cast<unsigned>(i) + 1));
    }
    ASSERT_EQ(Kovra(Root(), {"init"}).exitCode, 0);
    const auto first = Kovra(Root(), {"save"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    for (int i = kKeptFiles; i < kFiles; ++i) fs::remove(Root() / FileName(i));
    const auto second = Kovra(Root(), {"save"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const auto deleted = Kovra(Root(), {"delete", "@1"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  }

  static std::string FileName(int i) {
    return fmt::format("d{}/f{}.bin", i / 500, i);
  }
  fs::path Root() const { return workspace_.Path(); }

  void ExpectVerified(const std::string& context) {
    const auto verify = Kovra(Root(), {"verify", "@0"});
    EXPECT_EQ(verify.exitCode, 0) << context << "\n" << verify.out << verify.err;
  }

  test::TempDir workspace_;
};

// One repository through every phase in turn: the phases before the deletion leave the garbage,
// the deletion is cut off part way, the maintenance finishes what the deletion left; after each
// cancel the remaining snapshot is whole, and a last run collects the rest.
TEST_F(GcCancelTest, ACancelInEachPhaseEndsWith130AndLeavesTheSnapshotWhole) {
  const std::string cache = KovraPaths::GetFileMetaDbPath(Root().string());
  const char* phases[] = {"GC... scanning manifests...", "GC... scanning cas...",
                          "GC... analyzing...", "GC... deleting cas...",
                          "GC... maintaining cache db..."};
  for (const char* phase : phases) {
    SCOPED_TRACE(phase);
    test::ProcessResult run;
    {
      CacheReader reader(cache);
      run = CancelGcAt(Root(), phase);
    }
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(run.err.ends_with("Canceled.\n")) << run.err;
    EXPECT_EQ(run.out, "");
    ExpectVerified(phase);
  }

  const auto last = Kovra(Root(), {"gc"});
  ASSERT_EQ(last.exitCode, 0) << last.err;
  EXPECT_NE(last.out.find("  Garbage   : 0 objects"), std::string::npos) << last.out;
  ExpectVerified("after the last run");
  const auto extracted = Kovra(Root(), {"extract", "--output", (Root() / "out").string(), "@0"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  for (int i = 0; i < kKeptFiles; i += 997) {
    std::ifstream in(Root() / "out" / FileName(i), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, test::RandomBytes(160 + i % 97, static_cast<unsigned>(i) + 1)) << FileName(i);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
