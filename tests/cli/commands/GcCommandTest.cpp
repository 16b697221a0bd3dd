#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "cli/commands/GcCommand.h"
#include "cli/progress/GcProgressReporter.h"
#include "core/common/KovraPaths.h"
#include "core/gc/GcOptions.h"
#include "gc/GcRepoFixture.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::RunKovra;

constexpr const char* kUsage =
    "Usage:\n"
    "  kovra gc [--dry-run] [--vacuum] [--parallel <N>] [--no-cas] [--no-db]\n"
    "\n"
    "Options:\n"
    "  --dry-run         Do not delete anything. Only report what would be removed.\n"
    "  --vacuum          Run VACUUM for cache DB (heavy).\n"
    "  --parallel <N>    Override parallelism for CAS deletion. N must be a positive integer.\n"
    "  --no-cas          Skip CAS cleanup.\n"
    "  --no-db           Skip cache DB maintenance.\n";

std::string Text(std::size_t size, char seed) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (seed + i * 5 + i / 11) % 26);
  return text;
}

test::ProcessOptions In(const fs::path& directory) {
  test::ProcessOptions options;
  options.workingDirectory = directory;
  return options;
}

std::string WithoutElapsed(const std::string& report) {
  const auto at = report.find("Elapsed     : ");
  return at == std::string::npos ? report : report.substr(0, at);
}

TEST(GcCommandTest, UsageErrorsPrintTheMessageAndTheUsageAndExitTwo) {
  test::GcRepoFixture f;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"extra"}, "Error: Unknown argument 'extra'."},
      {{"--dry-run", "--Bogus", "--parallel"}, "Error: Unknown argument '--Bogus'."},
      {{"--parallel"}, "Error: --parallel requires a value."},
      {{"--parallel", "0"}, "Error: --parallel must be a positive integer."},
      {{"--parallel", "-3"}, "Error: --parallel must be a positive integer."},
      {{"--parallel", "x"}, "Error: --parallel must be a positive integer."},
      {{"--parallel", "99999999999"}, "Error: --parallel must be a positive integer."},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> argv = {"gc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = RunKovra(argv, In(f.Workspace()));
    EXPECT_EQ(run.exitCode, 2) << message;
    EXPECT_EQ(run.err, message + "\n" + kUsage);
    EXPECT_EQ(run.out, "");
  }
}

TEST(GcCommandTest, OutsideAWorkspaceItSaysSoAndExitsFour) {
  test::GcRepoFixture f;
  fs::create_directories(fs::path(f.Workspace()) / "sub");
  const auto run = RunKovra({"gc", "--DRY-RUN"}, In(fs::path(f.Workspace()) / "sub"));
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n");
}

TEST(GcCommandTest, SizesAndDurationsAreFormattedAsTheReportShowsThem) {
  const std::pair<std::int64_t, std::string> sizes[] = {
      {0, "0.0 B"}, {512, "512.0 B"}, {1536, "1.5 KiB"}, {1048576, "1.0 MiB"},
      {5LL << 30, "5.0 GiB"}, {3LL << 40, "3.0 TiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(GcProgressReporter::FormatSize(bytes), text);
  EXPECT_EQ(GcProgressReporter::FormatBytesProgress(0, 0), "0.0 B");
  EXPECT_EQ(GcProgressReporter::FormatBytesProgress(-5, 12 * 1048576 + 524288), "0.0/12.5 MiB (0.0%)");
  EXPECT_EQ(GcProgressReporter::FormatBytesProgress(1024, 2048), "1.0/2.0 KiB (50.0%)");
  using namespace std::chrono;
  EXPECT_EQ(GcCommand::FormatElapsed(milliseconds(1500)), "00:00:01.5000000");
  EXPECT_EQ(GcCommand::FormatElapsed(seconds(3)), "00:00:03");
  EXPECT_EQ(GcCommand::FormatElapsed(hours(26) + minutes(3) + milliseconds(4250)),
            "1.02:03:04.2500000");
  GcProgress p;
  p.Phase = 1;
  p.ManifestsScanned = 1;
  p.ReachableChunks = 42;
  EXPECT_EQ(GcProgressReporter::FormatLine(p, false), "GC... scanning manifests...  done 1  chunks 42  0.0 B");
  p.Phase = 4;
  p.DeletedObjects = 3;
  p.GarbageObjects = 7;
  p.DeletedBytes = 2048;
  EXPECT_EQ(GcProgressReporter::FormatLine(p, false), "GC... deleting cas...  done 3/7  2.0 KiB");
  EXPECT_EQ(GcProgressReporter::FormatLine(p, true), "GC... deleting cas...  (dry-run)");
}

TEST(GcCommandTest, ARealRunPrintsTheExactReportAndLeavesTheRemainingSnapshotWhole) {
  test::GcRepoFixture f;
  const test::GcRepoFixture::Files a = {{"a.txt", Text(300, 1)}, {"s.txt", Text(200, 2)}};
  const test::GcRepoFixture::Files b = {{"s.txt", Text(200, 2)}, {"b.txt", Text(100, 3)}};
  f.Delete(f.Save(test::SnapshotIdAt(1), a));
  const std::int64_t seqB = f.Save(test::SnapshotIdAt(2), b);
  const auto predicted = test::RunProcess(
      {"/usr/bin/python3", std::string(KOVRA_TEST_SCRIPTS_DIR) + "/gc_reachability.py", f.Workspace()});
  const auto json = nlohmann::json::parse(predicted.out);
  const auto keep = json["expected_chunk_files"].get<std::set<std::string>>();
  std::int64_t total = 0, count = 0, garbage = 0, garbageBytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(f.CasRoot())) {
    if (!e.is_regular_file()) continue;
    const std::string id = e.path().stem().string();
    ++count;
    total += static_cast<std::int64_t>(e.file_size());
    if (!keep.count(id)) {
      ++garbage;
      garbageBytes += static_cast<std::int64_t>(e.file_size());
    }
  }
  const auto run = RunKovra({"gc", "--parallel", " +1 ", "--No-Db"}, In(f.Workspace()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string size = GcProgressReporter::FormatSize(garbageBytes);
  EXPECT_EQ(WithoutElapsed(run.out),
            "DryRun      : False\n"
            "Parallel    : 1\n"
            "\n"
            "CAS\n"
            "  Total     : " + std::to_string(count) + " objects, " + GcProgressReporter::FormatSize(total) + "\n"
            "  Garbage   : " + std::to_string(garbage) + " objects, " + size + "\n"
            "  Deleted   : " + std::to_string(garbage) + " objects, " + size + "\n"
            "\n"
            "Trees\n"
            "  Manifest  : candidates=1 rows\n"
            "  TreeStore : candidates=0 files\n"
            "  DB Deleted: 1 rows\n"
            "  FS Deleted: 0 files\n"
            "\n"
            "Cache DB\n"
            "  Skipped   : --no-db\n"
            "\n");
  EXPECT_TRUE(run.out.ends_with("\n"));
  EXPECT_NE(run.out.find("Elapsed     : 00:00:"), std::string::npos);
  // Standard error is redirected: every render is a line of its own.
  EXPECT_TRUE(run.err.starts_with("GC...\nGC... starting...\n")) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_EQ(f.ChunkFileIds().size(), keep.size());
  std::map<std::string, std::string> wanted(b.begin(), b.end());
  EXPECT_EQ(f.Extract(seqB), wanted);
}

TEST(GcCommandTest, DryRunWithoutCacheMaintenanceChangesNoFileOrRow) {
  test::GcRepoFixture f;
  f.Delete(f.Save(test::SnapshotIdAt(1), {{"a", Text(200, 1)}}));
  f.Save(test::SnapshotIdAt(2), {{"b", Text(100, 2)}});
  const std::string r = KovraPaths::GetKovraRoot(f.Workspace());
  const auto manifest = test::DatabaseRows(KovraPaths::GetManifestDbPath(f.Workspace()));
  const auto cache = test::DatabaseRows(KovraPaths::GetFileMetaDbPath(f.Workspace()));
  const auto files = test::FolderChecksums(r);
  const auto run = RunKovra({"gc", "--dry-run", "--no-db"}, In(f.Workspace()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("DryRun      : True\n")) << run.out;
  EXPECT_NE(run.out.find("  Garbage   : 4 objects, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Deleted   : (dry-run)\n\nTrees\n"), std::string::npos);
  EXPECT_TRUE(run.err.starts_with("GC (dry-run)...\n"));
  EXPECT_EQ(test::FolderChecksums(r), files);
  EXPECT_EQ(test::DatabaseRows(KovraPaths::GetManifestDbPath(f.Workspace())), manifest);
  EXPECT_EQ(test::DatabaseRows(KovraPaths::GetFileMetaDbPath(f.Workspace())), cache);
}

TEST(GcCommandTest, AnEmptyDatabaseIsRefusedWithExitOne) {
  test::GcRepoFixture f;
  const auto run = RunKovra({"gc"}, In(f.Workspace()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.ends_with(
      "Error: GC failed. GC refused: no finalized snapshots (status=1) were found in "
      "manifest.db, and no deleted snapshots (snapshot_tombstones) were found. Running GC now "
      "could delete all shared CAS objects without evidence of prior deletes.\n"))
      << run.err;
}

TEST(GcCommandTest, NoCasSkipsTheStoreAndTreeBlocks) {
  test::GcRepoFixture f;
  f.Save(test::SnapshotIdAt(1), {{"a", "x"}});
  fs::create_directories(fs::path(f.CasRoot()) / "00");
  test::WriteFile(fs::path(f.CasRoot()) / "00/x.zst.bad", "bad");
  const auto run = RunKovra({"gc", "--no-cas", "--vacuum"}, In(f.Workspace()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto at = run.out.find("Parallel    : ") + 14;
  const std::string parallel = run.out.substr(at, run.out.find('\n', at) - at);
  EXPECT_EQ(WithoutElapsed(run.out),
            "DryRun      : False\n"
            "Parallel    : " + parallel + "\n"
            "\n"
            "CAS\n"
            "  Skipped   : --no-cas\n"
            "\n"
            "Trees\n"
            "  Skipped   : --no-cas\n"
            "\n"
            "Cache DB\n"
            "  Optimized : True\n"
            "  Vacuumed  : True\n"
            "\n");
  EXPECT_TRUE(fs::exists(fs::path(f.CasRoot()) / "00/x.zst.bad"));
}

}  // namespace
}  // namespace kovra
