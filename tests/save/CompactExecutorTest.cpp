#include "core/save/CompactExecutor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbContentPresence.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

std::string H(std::uint64_t n) { return fmt::format("{:064x}", n); }

enum class Presence { None, Working, Failing };

// Files reused from the cache must leave every content row in manifest.db, whether their row was
// committed by an earlier snapshot or is missing although the cache names it, whether the writer
// keeps up or is held back with a long queue, and when the lookup cannot answer at all.
TEST(CompactExecutorTest, ReusedFilesLeaveEveryContentRowWhateverThePresenceLookupAnswers) {
  const struct {
    const char* label;
    Presence presence;
    bool writerBehind;
  } cases[] = {
      {"without a lookup", Presence::None, false},
      {"with a lookup, writer keeping up", Presence::Working, false},
      {"with a lookup, writer behind", Presence::Working, true},
      {"with a lookup that fails, writer behind", Presence::Failing, true},
  };
  for (const auto& c : cases) {
    test::TempDir temp;
    const std::string root = temp.Str();
    const std::string dbPath = KovraPaths::GetManifestDbPath(root);
    auto db = ManifestDb::Open(dbPath);
    const auto begin = [&](const std::string& id) {
      return db->BeginSnapshotWriter(root, "main", id, KovraPaths::GetSnapshotIdPath(root, "main", id),
                                     "cas:1", 1, false, nullptr);
    };
    {
      auto first = begin("s1");
      first->AddContent(H(1), 3, {ChunkRef{"c1", 0, 3}});
      first->SetRootTreeHash(H(100));
      first->Complete();
    }

    auto writer = begin("s2");
    // Another writer's transaction holds the writer back while a queue of other contents builds.
    std::optional<SqliteConnection> blocker;
    std::int64_t fillers = 0;
    if (c.writerBehind) {
      blocker.emplace(dbPath, SqliteConnection::Mode::ReadWrite);
      // The writer may still be inserting its pending snapshot row.
      blocker->SetBusyTimeout(30000);
      blocker->Execute("BEGIN IMMEDIATE;");
      for (; fillers < static_cast<std::int64_t>(ManifestDbSnapshotWriter::kQueueCapacity / 2);
           ++fillers) {
        writer->AddContent(H(1000 + static_cast<std::uint64_t>(fillers)), 1, {ChunkRef{"f", 0, 1}});
      }
    }
    ManifestDbContentPresence working(dbPath);
    ManifestDbContentPresence failing((temp / "no-such" / "manifest.db").string());
    ManifestDbContentPresence* presence = c.presence == Presence::Working   ? &working
                                          : c.presence == Presence::Failing ? &failing
                                                                            : nullptr;
    Blake3HashCalculator hashes;
    SqliteFileMetaCache cache((temp / "filemeta.db").string());
    ZstdCasChunkStore store((temp / "cas").string(), 1);
    FastCdcChunker chunker(64, 256, 1024);
    CompactExecutor executor(&store, &hashes, &cache, writer.get(), &chunker, nullptr, false,
                             nullptr, presence);
    std::map<std::string, std::string> completed;
    executor.SetFileCompleted([&](std::span<const CompletedFile> files) {
      for (const CompletedFile& file : files) {
        completed[std::string(file.LogicalPath)] = file.ContentHash;
      }
    });

    // "b" names a content no snapshot holds: its row must be written now.
    const std::vector<WorkingFolderFileItem> items = {
        {"a", (temp / "a").string(), 3, 10, nullptr}, {"b", (temp / "b").string(), 5, 10, nullptr},
        {"c", (temp / "c").string(), 3, 10, nullptr}};
    std::vector<FileMetaCacheEntry> cached = {{"a", 3, 10, H(1), {ChunkRef{"c1", 0, 3}}},
                                              {"b", 5, 10, H(2), {ChunkRef{"c2", 0, 5}}},
                                              {"c", 3, 10, H(1), {ChunkRef{"c1", 0, 3}}}};
    const std::vector<const WorkingFolderFileItem*> pointers = {&items[0], &items[1], &items[2]};
    std::vector<ManifestDbSnapshotWriter::ContentOp> contents;
    executor.ReuseCached(pointers, cached, contents);
    executor.QueueContents(contents);
    if (blocker) blocker->Execute("ROLLBACK;");
    writer->SetRootTreeHash(H(200));
    writer->Complete();

    EXPECT_EQ(completed, (std::map<std::string, std::string>{{"a", H(1)}, {"b", H(2)}, {"c", H(1)}}))
        << c.label;
    SqliteConnection check(dbPath, SqliteConnection::Mode::ReadOnly);
    SqliteStatement rows = check.Prepare(
        "SELECT c.content_hash, s.snapshot_id, c.bytes, group_concat(k.chunk_id) FROM contents c "
        "JOIN snapshots s ON s.seq = c.first_seen_seq JOIN content_chunks k ON k.content_hash = "
        "c.content_hash WHERE c.content_hash IN ($a, $b) GROUP BY c.content_hash "
        "ORDER BY c.content_hash;");
    rows.Bind(1, H(1)).Bind(2, H(2));
    std::vector<std::string> found;
    while (rows.Step()) {
      found.push_back(rows.GetText(0) + " " + rows.GetText(1) + " " +
                      std::to_string(rows.GetInt64(2)) + " " + rows.GetText(3));
    }
    EXPECT_EQ(found, (std::vector<std::string>{H(1) + " s1 3 c1", H(2) + " s2 5 c2"})) << c.label;
    EXPECT_EQ(check.QueryInt64("SELECT new_file_content_count FROM snapshots WHERE "
                               "snapshot_id = 's2';"),
              1 + fillers)
        << c.label;
  }
}

}  // namespace
}  // namespace kovra
