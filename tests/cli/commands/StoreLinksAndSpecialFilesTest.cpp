#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/fs/UniqueFd.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RepairPrepareService.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/PipedChild.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// Repositories made by the real `kovra`, then damaged where kovra keeps its own objects: links in
// place of its folders, FIFOs, folders and empty files in place of its objects, and snapshot rows
// whose trees do not hold what they record. Every command must end on its own within the time
// limit, say what is damaged, write nothing outside the repository and leave the lock free.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::DescribeTree;
using test::ProcessOptions;
using test::ProcessResult;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

std::string Blake3Of(const std::string& bytes) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return hasher.FinalizeHexAndReset();
}

std::string Blake3Of(const std::vector<std::uint8_t>& bytes) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(bytes);
  return hasher.FinalizeHexAndReset();
}

std::string FanOutPath(const std::string& root, const std::string& hash,
                       const std::string& suffix) {
  return root + "/" + hash.substr(0, 2) + "/" + hash.substr(2, 2) + "/" + hash + suffix;
}

// What the master repository holds, as paths relative to the workspace.
struct Facts {
  std::string newestId;          // @0: twelve files, one more than @1
  std::string olderId;           // @1
  std::int64_t newestSeq = 0;
  std::string olderRoot;         // root tree hash of @1
  std::string contentHash;       // of files/f0.txt
  std::string chunkFile;         // the chunk file of files/f0.txt
  std::string treeFile;          // the tree file of the folder of long links
  std::vector<std::string> shardFiles;  // the shards of the group holding f0's chunk
};

std::string Sql(const fs::path& w, const std::string& query) {
  const auto r =
      RunProcess({"/usr/bin/sqlite3", (w / ".kovra/store/manifests/manifest.db").string(), query});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Twelve files of one chunk each, a folder of long links whose listing is over 4 MiB and so a
// tree file, two snapshots and repair data for the newer one.
Facts MakeMaster(const SnapshotWorkspace& w) {
  for (int i = 0; i < 11; ++i) {
    std::string text;
    for (int j = 0; j < 40 + i * 37; ++j) text += std::to_string(i * 1000 + j) + " ";
    WriteFile(w / fmt::format("files/f{}.txt", i), text);
  }
  fs::create_directories(w / "links");
  for (int i = 0; i < 1100; ++i) {
    fs::create_symlink("/" + std::string(4000, static_cast<char>('a' + i % 26)) +
                           std::to_string(i),
                       w / "links" / fmt::format("l{}", i));
  }
  Facts facts;
  facts.olderId = w.Save();
  WriteFile(w / "files/f11.txt", "the twelfth file, saved only in the newer snapshot\n");
  facts.newestId = w.Save();
  RepairPrepareService::Prepare({w.Root().string(), "main", "@0", 1}, nullptr);

  facts.newestSeq = std::stoll(
      w.Sql("SELECT seq FROM snapshots WHERE snapshot_id = '" + facts.newestId + "';"));
  facts.olderRoot =
      w.Sql("SELECT root_tree_hash FROM snapshots WHERE snapshot_id = '" + facts.olderId + "';");
  facts.contentHash = Blake3Of(test::ReadFile(w / "files/f0.txt"));
  const std::string chunk = w.Sql("SELECT chunk_id FROM content_chunks WHERE content_hash = '" +
                                  facts.contentHash + "';");
  facts.chunkFile = FanOutPath(".kovra/store/cas", chunk, ".zst");
  const std::string tree = w.Sql("SELECT tree_hash FROM trees WHERE length(payload) = 0;");
  facts.treeFile = FanOutPath(".kovra/store/trees", tree, ".ktree.zst");
  const RepairDb db(w.Root().string(), RepairDbOpenMode::ExistingReadOnly);
  for (const std::int64_t id : db.ListAllRdpGroupIds()) {
    bool holds = false;
    for (const auto& member : db.ListRdpGroupMembers(id)) {
      holds = holds || member.ChunkHash == chunk;
    }
    if (!holds) continue;
    for (const auto& shard : db.ListRepairShardsByGroup(id)) {
      facts.shardFiles.push_back(
          FanOutPath(".kovra/store/repair/shards", shard.ShardHash, ".kshard"));
    }
  }
  EXPECT_TRUE(fs::is_regular_file(w / facts.treeFile)) << facts.treeFile;
  EXPECT_EQ(facts.shardFiles.size(), 2u);
  return facts;
}

void FlipMiddleByte(const fs::path& file) {
  std::string bytes = test::ReadFile(file);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
  WriteFile(file, bytes);
}

// Moves `entry` of the repository out to `outside` and leaves a link to it in its place.
void ReplaceWithLink(const fs::path& entry, const fs::path& outside) {
  fs::create_directories(outside.parent_path());
  if (fs::exists(entry)) {
    fs::copy(entry, outside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(entry);
  } else {
    fs::create_directories(outside);
  }
  fs::create_directory_symlink(outside, entry);
}

enum class Special { Fifo, Folder, EmptyFile };

void ReplaceWith(const fs::path& file, Special special) {
  fs::remove(file);
  switch (special) {
    case Special::Fifo:
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
      break;
    case Special::Folder:
      fs::create_directory(file);
      break;
    case Special::EmptyFile:
      WriteFile(file, "");
      break;
  }
}

// A chain of 25 trees, each holding two folders that are the next tree, over one file: 2^24
// paths behind a root that the snapshot row says holds a dozen files. Returns the root's hash.
std::string PlantSharedSubtrees(const fs::path& w, const std::string& contentHash,
                                std::int64_t bytes) {
  SqliteConnection db((w / ".kovra/store/manifests/manifest.db").string(),
                      SqliteConnection::Mode::ReadWrite);
  SqliteStatement insert = db.Prepare(
      "INSERT OR IGNORE INTO trees(tree_hash, entry_count, payload) VALUES (?1, ?2, ?3);");
  std::vector<TreePayloadCodec::TreeEntry> entries{
      {TreePayloadCodec::kKindFile, "f", contentHash, std::nullopt, bytes, 0}};
  std::string hash;
  for (int level = 0; level <= 24; ++level) {
    const auto payload = TreePayloadCodec::EncodePayload(entries, true);
    hash = Blake3Of(payload);
    insert.Bind(1, hash).Bind(2, static_cast<std::int64_t>(entries.size())).BindBlob(3, payload);
    insert.Run();
    insert.Reset();
    entries = {{TreePayloadCodec::kKindDirectory, "a", hash, std::nullopt, 0, 0},
               {TreePayloadCodec::kKindDirectory, "b", hash, std::nullopt, 0, 0}};
  }
  return hash;
}

struct BoundedRun {
  ProcessResult result;
  bool timedOut = false;
};

// Runs `kovra` in `w` and waits for it at most kHangLimit (a hang is what these damages used to
// cause); past it the child is killed, so the test goes on and reports it.
BoundedRun RunKovraWithin(const std::vector<std::string>& args, const fs::path& w) {
  std::vector<std::string> argv{test::KovraBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDirectory = w;
  test::PipedChild child = test::PipedChild::Spawn(argv, options, false, nullptr);
  ::close(child.in);
  BoundedRun run;
  const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
  std::vector<pollfd> open{{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  char buffer[65536];
  while (open[0].fd >= 0 || open[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !run.timedOut) {
      run.timedOut = true;
      ::kill(child.pid, SIGKILL);  // its pipes close as it goes
    }
    const int ready = ::poll(open.data(), open.size(),
                             run.timedOut ? -1 : static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].fd < 0 || !(open[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.result.out : run.result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open[i].fd = -1;
      }
    }
  }
  ::close(child.out);
  ::close(child.err);
  run.result.exitCode = child.WaitForExitCode();
  return run;
}

bool LockIsFree(const fs::path& w) {
  const UniqueFd fd(::open((w / ".kovra/.lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return errno == ENOENT;
  return ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

enum class Outcome {
  Damage,  // a non-zero exit whose message names the damaged place
  Mended,  // exit 0: the command put the object back
};

struct Command {
  std::vector<std::string> args;
  Outcome outcome;
  int exitCode = -1;  // the exit code a damage must give; -1: any non-zero code
};

struct Planted {
  fs::path w;
  fs::path outside;
  fs::path out;
  const Facts* facts;
};

struct Case {
  // The test case that runs it: the damages are shared out by what they hit.
  std::string group;
  std::string what;
  std::function<void(Planted&)> plant;
  // The text every damage message must hold: the damaged path, or the snapshot it belongs to.
  std::function<std::string(const Planted&)> named;
  std::vector<Command> commands;
  // Another text that may stand for it (a tree walk names the snapshot's root tree).
  std::function<std::string(const Planted&)> alsoNamed = nullptr;
};

std::vector<Case> Cases() {
  const auto autonote = std::vector<std::string>{"autonote", "--primary", "@0", "--secondary",
                                                 "@1", "--append"};
  const auto chunkFolder = [](const Planted& p) {
    return (p.w / p.facts->chunkFile).parent_path().parent_path();
  };
  std::vector<Case> cases{
      {"LinksToOutside",
       "a link to a folder outside in place of a fan-out folder whose chunk is gone",
       [chunkFolder](Planted& p) {
         const fs::path fanOut = chunkFolder(p);
         ReplaceWithLink(fanOut, p.outside / fanOut.filename());
         fs::remove(p.outside / fs::relative(p.w / p.facts->chunkFile, fanOut.parent_path()));
       },
       [chunkFolder](const Planted& p) { return chunkFolder(p).string(); },
       {{{"repair", "run", "--dry-run", "@0"}, Outcome::Damage, 6},
        {{"repair", "run", "@0"}, Outcome::Damage, 6},
        {{"validate", "@0"}, Outcome::Damage, 6}}},
      {"LinksToOutside",
       "a link to a folder outside in place of the fan-out folder a new chunk goes to",
       [](Planted& p) {
         const std::string text = "a file the repository has not seen\n";
         WriteFile(p.w / "new.txt", text);
         const fs::path fanOut = p.w / ".kovra/store/cas" / Blake3Of(text).substr(0, 2);
         ReplaceWithLink(fanOut, p.outside / fanOut.filename());
       },
       [](const Planted& p) {
         return (p.w / ".kovra/store/cas" /
                 Blake3Of(std::string("a file the repository has not seen\n")).substr(0, 2))
             .string();
       },
       {{{"save"}, Outcome::Damage, 1}}},
      {"LinksToOutside",
       "a link to a folder outside in place of a snapshot folder",
       [](Planted& p) {
         const fs::path folder = p.w / ".kovra/snapshots/main" / p.facts->newestId;
         ReplaceWithLink(folder, p.outside / p.facts->newestId);
       },
       [](const Planted& p) { return p.facts->newestId; },
       {{autonote, Outcome::Damage, 1}}},
      {"LinksToOutside",
       "a link to a folder outside in place of the scratch folder",
       [](Planted& p) {
         ReplaceWithLink(p.w / ".kovra/tmp", p.outside / "tmp");
         FlipMiddleByte(p.w / p.facts->chunkFile);
       },
       [](const Planted& p) { return (p.w / ".kovra/tmp").string(); },
       {{{"save"}, Outcome::Damage, 1}, {{"repair", "run", "@0"}, Outcome::Damage, 6}}},
      {"LinksToOutside",
       "a link to a folder outside in place of the repair data folder",
       [](Planted& p) {
         ReplaceWithLink(p.w / ".kovra/store/repair", p.outside / "repair");
       },
       [](const Planted& p) { return (p.w / ".kovra/store/repair").string(); },
       {{{"repair", "prepare", "@0"}, Outcome::Damage, 1}}},
  };
  const std::vector<std::pair<Special, std::string>> specials{
      {Special::Fifo, "a FIFO"},
      {Special::Folder, "a folder"},
      {Special::EmptyFile, "an empty file"}};
  for (const auto& [special, name] : specials) {
    cases.push_back({"ChunkFile", name + " in place of a chunk file",
                     [special](Planted& p) { ReplaceWith(p.w / p.facts->chunkFile, special); },
                     [](const Planted& p) { return p.facts->chunkFile; },
                     {{{"validate", "@0"}, Outcome::Damage, 6},
                      {{"extract", "--output", "OUT", "@0"}, Outcome::Damage}}});
    // A full save stores the tree again and replaces a file that does not hold it; a folder
    // cannot be replaced by a file.
    const Outcome fullSave = special == Special::Folder ? Outcome::Damage : Outcome::Mended;
    cases.push_back({"TreeFile", name + " in place of a tree file",
                     [special](Planted& p) { ReplaceWith(p.w / p.facts->treeFile, special); },
                     [](const Planted& p) { return p.facts->treeFile; },
                     {{{"validate", "@0"}, Outcome::Damage, 6},
                      {{"gc", "--dry-run"}, Outcome::Damage},
                      {{"extract", "--output", "OUT", "@0"}, Outcome::Damage},
                      {{"save", "--full"}, fullSave}}});
    cases.push_back({"Shards",
                     name + " in place of both shards of a damaged chunk's group",
                     [special](Planted& p) {
                       for (const auto& shard : p.facts->shardFiles) {
                         ReplaceWith(p.w / shard, special);
                       }
                       FlipMiddleByte(p.w / p.facts->chunkFile);
                     },
                     [](const Planted& p) {
                       return fs::path(p.facts->shardFiles.front()).stem().string();
                     },
                     {{{"repair", "run", "--dry-run", "@0"}, Outcome::Damage, 6},
                      {{"repair", "run", "@0"}, Outcome::Damage, 6}}});
  }
  cases.push_back(
      {"SnapshotRows", "a snapshot row whose root is the older snapshot's tree",
       [](Planted& p) {
         Sql(p.w, "UPDATE snapshots SET root_tree_hash = '" + p.facts->olderRoot +
                      fmt::format("' WHERE seq = {};", p.facts->newestSeq));
       },
       [](const Planted& p) { return p.facts->newestId; },
       {{{"extract", "--output", "OUT", "@0"}, Outcome::Damage, 1},
        {{"restore", "@0"}, Outcome::Damage, 1}}});
  cases.push_back(
      {"SnapshotRows",
       "a snapshot row whose root holds 2^24 paths through shared subtrees",
       [](Planted& p) {
         const std::string root = PlantSharedSubtrees(
             p.w, p.facts->contentHash,
             static_cast<std::int64_t>(fs::file_size(p.w / "files/f0.txt")));
         Sql(p.w, "UPDATE snapshots SET root_tree_hash = '" + root +
                      fmt::format("' WHERE seq = {};", p.facts->newestSeq));
       },
       [](const Planted& p) { return p.facts->newestId; },
       {{{"validate", "@0"}, Outcome::Damage, 6},
        {{"verify", "@0"}, Outcome::Damage, 6},
        {{"diff", "@1", "@0"}, Outcome::Damage},
        {autonote, Outcome::Damage},
        {{"repair", "estimate", "@0"}, Outcome::Damage},
        {{"extract", "--output", "OUT", "@0"}, Outcome::Damage, 1},
        {{"fuse", "@0", "@1"}, Outcome::Damage, 1},
        {{"fuse", "@1", "@0"}, Outcome::Damage, 1},
        {{"save", "--dir", "a"}, Outcome::Damage, 1}},
       [](const Planted& p) {
         return Sql(p.w, "SELECT root_tree_hash FROM snapshots WHERE seq = " +
                             std::to_string(p.facts->newestSeq) + ";");
       }});
  return cases;
}

// One group of damages per case, so the groups run side by side.
class StoreDamageGroup : public ::testing::TestWithParam<const char*> {};

TEST_P(StoreDamageGroup, EveryDamageEndsInTimeNamedWithNothingWrittenOutside) {
  const SnapshotWorkspace master;
  const Facts facts = MakeMaster(master);
  ASSERT_FALSE(HasFailure());

  int planted = 0;
  for (const Case& c : Cases()) {
    if (c.group != GetParam()) continue;
    ++planted;
    SCOPED_TRACE(c.what);
    const TempDir scratch;
    Planted p{scratch / "w", scratch / "outside", scratch / "out", &facts};
    fs::copy(master.Root(), p.w, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(p.outside);
    c.plant(p);
    ASSERT_FALSE(HasFatalFailure());
    const auto outsideBefore = DescribeTree(p.outside, {});
    const auto workspaceBefore = DescribeTree(p.w);
    const std::string named = c.named(p);
    const std::string alsoNamed = c.alsoNamed ? c.alsoNamed(p) : named;

    for (const Command& command : c.commands) {
      std::vector<std::string> args = command.args;
      for (auto& arg : args) {
        if (arg == "OUT") arg = p.out.string();
      }
      std::string line;
      for (const auto& arg : args) line += arg + " ";
      SCOPED_TRACE(line);
      const BoundedRun run = RunKovraWithin(args, p.w);
      const ProcessResult& r = run.result;
      ASSERT_FALSE(run.timedOut) << r.out << r.err;
      if (command.outcome == Outcome::Mended) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      } else {
        EXPECT_NE(r.exitCode, 0) << r.out << r.err;
        if (command.exitCode >= 0) {
          EXPECT_EQ(r.exitCode, command.exitCode) << r.out << r.err;
        }
        const std::string said = r.out + r.err;
        EXPECT_TRUE(said.find(named) != std::string::npos ||
                    said.find(alsoNamed) != std::string::npos)
            << "the message does not name " << named << ":\n" << said;
      }
      EXPECT_EQ(DescribeTree(p.outside, {}), outsideBefore);
      EXPECT_EQ(DescribeTree(p.w), workspaceBefore);
      EXPECT_TRUE(LockIsFree(p.w));
    }
  }
  EXPECT_GT(planted, 0) << "no damage of the group " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(StoreLinksAndSpecialFilesTest, StoreDamageGroup,
                         ::testing::Values("LinksToOutside", "ChunkFile", "TreeFile", "Shards",
                                           "SnapshotRows"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kovra
