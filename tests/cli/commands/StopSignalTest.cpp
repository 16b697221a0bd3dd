#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TextSearch.h"

// SIGTERM (kill, a service manager's stop, a shutdown) and SIGHUP (a closed terminal) stop a
// save or a restore as a cancel does: the run's own clean-up, exit 130, no snapshot half-made and
// the working folder as it was. (Extract's table is in ExtractStagingTest.)
namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
using test::DescribeTree;
using test::RandomBytes;
using test::SnapshotWorkspace;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

// Enough content that the command still runs when its first progress line appears.
void AddBulk(const SnapshotWorkspace& w, unsigned seed) {
  for (int i = 0; i < 200; ++i) {
    WriteFile(w / fmt::format("bulk/d{}", i % 7) / fmt::format("f{}", i),
              RandomBytes(200000, seed + static_cast<unsigned>(i)));
  }
}

test::ProcessResult Stopped(const SnapshotWorkspace& w, const std::string& signal,
                            const std::string& marker, std::vector<std::string> args) {
  test::ProcessOptions in;
  in.workingDirectory = w.Root();
  std::vector<std::string> argv{"/usr/bin/python3", kScripts + "/interrupt_on_progress.py",
                                signal, marker, test::KovraBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProcess(argv, in);
}

void ExpectStoppedAsCanceled(const test::ProcessResult& r) {
  ASSERT_TRUE(Contains(r.out, "interrupted=True")) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nCanceled.\n")) << r.out;
}

TEST(StopSignalTest, TermAndHangUpStopASaveAndARestoreLikeACancel) {
  for (const std::string signal : {"term", "hup"}) {
    SCOPED_TRACE(signal);
    SnapshotWorkspace w;
    WriteFile(w / "a.txt", "a");
    w.Save();
    AddBulk(w, 100);
    const auto tree = DescribeTree(w.Root());
    const auto chunks = w.ChunkFiles();

    const auto save = Stopped(w, signal, "Saving (CAS).", {"save", "--parallel", "1"});
    ExpectStoppedAsCanceled(save);
    EXPECT_EQ(w.Sql("select count(*) from snapshots"), "1");
    EXPECT_EQ(std::distance(fs::directory_iterator(w / ".kovra/snapshots/main"), {}), 1);
    EXPECT_EQ(w.ChunkFiles(), chunks);
    EXPECT_EQ(DescribeTree(w.Root()), tree);

    w.Save();
    for (int i = 0; i < 200; i += 2) {
      WriteFile(w / fmt::format("bulk/d{}", i % 7) / fmt::format("f{}", i), "changed");
    }
    fs::remove_all(w / "bulk/d3");
    const auto changed = DescribeTree(w.Root());
    const auto restore =
        Stopped(w, signal, "Restoring (logical)...", {"restore", "--parallel", "1", "@0"});
    ExpectStoppedAsCanceled(restore);
    EXPECT_EQ(DescribeTree(w.Root()), changed);
    const auto next = w.Kovra({"history", "list"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(Contains(next.err, "interrupted")) << next.err;
    EXPECT_EQ(DescribeTree(w.Root()), changed);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
