/*
 * Exercises the snapshot writer of the manifest database, which queues contents and trees from its
 * callers and has a writer thread turn them into rows. The tests drive a writer through the
 * fixture's db_, finish it with Complete or by destroying it, and then read the result through
 * separate read-only connections that see committed rows. Because writing happens on another
 * thread, a failure may surface at a later call or at Complete, and the tests allow for that. A
 * snapshot becomes visible only when Complete runs with a root tree hash set; otherwise its rows
 * and tree files must all be gone.
 */
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "ManifestDbDump.h"
#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbTripwire.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/cas/ChunkFileLayout.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Writer = ManifestDbSnapshotWriter;

// Gives 64 upper-case hex digits padded with zeros, the shape of a Blake3 digest, so H(100) ends
// in 64. Text order equals number order.
std::string H(std::uint64_t n) { return fmt::format("{:064X}", n); }

// A payload of `size` bytes (at least 8) that starts with a KTREE header declaring `count` entries.
Bytes KtreePayload(std::size_t size, std::uint32_t count) {
  // Five magic letters and a version byte come first, so the entry count starts at offset 6.
  Bytes payload = {'K', 'T', 'R', 'E', 'E', 1};
  // The count goes out seven bits at a time, lowest first, with 0x80 set on each byte that has a
  // successor. For 300 the low bits are 0x2C and 2 remains, giving 0xAC 0x02. The do-while makes a
  // count of 0 still write one byte.
  do {
    const std::uint8_t low = count & 0x7F;
    count >>= 7;
    payload.push_back(count ? (low | 0x80) : low);
  } while (count);
  // Filler begins after the header. i * 31 alone would repeat every 256 bytes, and i / 4096 shifts
  // the pattern by one for each further 4096 bytes, so large payloads are not one short repeated
  // block.
  for (std::size_t i = payload.size(); i < size; ++i) {
    payload.push_back(static_cast<std::uint8_t>(i * 31 + i / 4096));
  }
  return payload;
}

// Joins the messages from the outermost exception down to its root cause. rethrow_if_nested
// returns quietly when nothing is nested, and that ends the recursion.
std::string MessageChain(const std::exception& e) {
  std::string text = e.what();
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    text += " <- " + MessageChain(inner);
  }
  return text;
}

class ManifestDbSnapshotWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = ManifestDb::Open(DbPath()); }

  std::string W() const { return dir_.Str(); }
  std::string DbPath() const { return KovraPaths::GetManifestDbPath(W()); }
  // Tells where the tree store would keep this hash. The file need not exist, so tests use it to
  // check presence and absence alike.
  std::string TreeFile(const std::string& hash) const {
    return ChunkFileLayout::ForTrees(KovraPaths::GetTreeStoreRoot(W())).PathOf(hash);
  }

  // The fixed arguments come back as columns in the first test: "cas:1" as version, 1234 as
  // created_utc_ticks and false as is_windows. The hasher is lent as a raw pointer and stays owned
  // by the fixture, so it has to outlive the writer.
  std::unique_ptr<Writer> Begin(const std::string& id, bool withHasher = true) {
    return db_->BeginSnapshotWriter(W(), "main", id, KovraPaths::GetSnapshotIdPath(W(), "main", id),
                                    "cas:1", 1234, false, withHasher ? hasher_.get() : nullptr);
  }

  // Opens a fresh connection per query, so rows the writer has not committed are not seen. A query
  // without a value gives -1, which no count can equal.
  std::int64_t Int(const std::string& sql) {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
    return db.QueryInt64(sql).value_or(-1);
  }
  std::optional<std::string> Text(const std::string& sql) {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
    return db.QueryText(sql);
  }

  // Members are destroyed in reverse order, so db_ lets go of the database before dir_ goes away.
  // Keep dir_ declared first.
  test::TempDir dir_;
  std::unique_ptr<ManifestDb> db_;
  std::unique_ptr<IIncrementalHasher> hasher_ = Blake3HashCalculator().CreateIncrementalHasher();
};

TEST_F(ManifestDbSnapshotWriterTest, FinalizesTheRowWithTotalsAndTripwire) {
  auto writer = Begin("s1");
  // The two chunks cover the content without a gap: offset 0 with length 4, then offset 4 with
  // length 6, together the 10 bytes declared.
  writer->AddContent(H(1), 10, {{H(100), 0, 4}, {H(101), 4, 6}});
  // A content of zero bytes has no chunks but still counts as new, which is why the row below
  // shows 2 contents and 10 bytes.
  writer->AddContent(H(2), 0, {});
  const Bytes tree = KtreePayload(40, 2);
  writer->AddTree(H(50), tree);
  // The digest then comes from the write-ahead, as no content follows it.
  writer->WriteAhead();
  // The arguments are files, directories, symlinks and total bytes, in the order of the columns
  // read back as "2 1 0 10".
  writer->SetSnapshotStats(2, 1, 0, 10);
  writer->SetRootTreeHash(H(50));
  writer->Complete();
  writer.reset();

  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
  auto row = db.Prepare(
      "SELECT seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
      "created_utc_ticks, status, root_tree_hash, file_count, dir_count, symlink_count, "
      "total_bytes, new_file_content_hash_alg, new_file_content_hash, new_file_content_count, "
      "new_file_content_bytes FROM snapshots;");
  ASSERT_TRUE(row.Step());
  const std::int64_t seq = row.GetInt64(0);
  EXPECT_EQ(row.GetText(1) + " " + row.GetText(2) + " " + row.GetText(3) + " " + row.GetText(4),
            "main s1 cas:1 .kovra/snapshots/main/s1");
  EXPECT_EQ(row.GetInt64(5), 0);
  EXPECT_EQ(row.GetInt64(6), 1);
  EXPECT_EQ(row.GetInt64(7), 1234);
  EXPECT_EQ(row.GetInt64(8), 1);
  EXPECT_EQ(row.GetText(9), H(50));
  EXPECT_EQ(fmt::format("{} {} {} {}", row.GetInt64(10), row.GetInt64(11), row.GetInt64(12),
                        row.GetInt64(13)),
            "2 1 0 10");
  EXPECT_EQ(row.GetText(14), "blake3");
  // Computes the digest again from the committed rows and compares it with the one the writer
  // stored. It borrows the same hasher, so the writer must be finished with it first.
  EXPECT_EQ(row.GetText(15),
            ManifestDbTripwire::ComputeNewFileContentHash(db, *hasher_, seq).Hash);
  EXPECT_EQ(row.GetInt64(16), 2);
  EXPECT_EQ(row.GetInt64(17), 10);
  EXPECT_FALSE(row.Step());

  // The inner ordered query fixes the order in which group_concat sees the chunks.
  EXPECT_EQ(db.QueryText("SELECT group_concat(ord || ':' || chunk_len, ',') FROM "
                         "(SELECT * FROM content_chunks ORDER BY ord);"),
            "0:4,1:6");
  EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM contents WHERE first_seen_seq=" +
                          std::to_string(seq) + ";"),
            2);
  auto treeRow = db.Prepare("SELECT entry_count, payload, first_seen_seq FROM trees;");
  ASSERT_TRUE(treeRow.Step());
  // AddTree was given no count, so this 2 can only come from the header of the payload.
  EXPECT_EQ(treeRow.GetInt64(0), 2);
  const auto blob = treeRow.GetBlob(1);
  EXPECT_EQ(Bytes(blob.begin(), blob.end()), tree);
  EXPECT_EQ(treeRow.GetInt64(2), seq);
  EXPECT_EQ(db.QueryText("SELECT group_concat(value, ' ') FROM meta WHERE key IN "
                         "('hash.content.type', 'hash.tree.type', 'hash.chunk_id.type');"),
            "Blake3IncrementalHasher Blake3IncrementalHasher Blake3IncrementalHasher");
  EXPECT_EQ(db.QueryText("SELECT value FROM meta WHERE key='name.case_sensitive.linux';"), "1");
  EXPECT_EQ(db.QueryText("SELECT value FROM meta WHERE key='name.case_sensitive.windows';"), "0");
}

TEST_F(ManifestDbSnapshotWriterTest, KeepsTheHashTypeRowsAnEarlierBuildWrote) {
  // Earlier builds wrote the C++ class name of the hasher when their writer thread won a race.
  const std::string earlier = "kovra::Blake3HashCalculator::Blake3IncrementalHasher";
  {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
    auto insert = db.Prepare("INSERT INTO meta(key, value) VALUES($k, $v);");
    // The rows must be in place before the writer starts, as its save is what meets them. One
    // prepared statement is bound again for each key.
    for (const char* key : {"hash.content.type", "hash.tree.type", "hash.chunk_id.type"}) {
      insert.Bind(1, key).Bind(2, earlier);
      insert.Run();
    }
  }
  auto writer = Begin("after-upgrade");
  writer->SetRootTreeHash(H(3));
  writer->Complete();
  writer.reset();
  EXPECT_EQ(Int("SELECT count(*) FROM snapshots WHERE status=1;"), 1);
  // All three rows keep the older spelling: the writer neither refuses the save over the different
  // name nor replaces it with its own.
  EXPECT_EQ(Int("SELECT count(*) FROM meta WHERE key LIKE 'hash.%.type' AND value='" + earlier +
                "';"),
            3);
}

// A save without contents is still a valid snapshot as long as it has a root. With a hasher its
// digest is that of empty input, while without one both digest columns stay NULL.
TEST_F(ManifestDbSnapshotWriterTest, EmptySnapshotWithRootFinalizesWithEmptyDigest) {
  auto writer = Begin("empty");
  writer->SetRootTreeHash(H(9));
  writer->Complete();
  EXPECT_EQ(Text("SELECT status || ' ' || new_file_content_count || ' ' || "
                 "new_file_content_bytes || ' ' || new_file_content_hash FROM snapshots;"),
            "1 0 0 AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262");

  // The first writer still exists here, but it is completed, and that is enough for the database
  // to hand out another.
  auto plain = Begin("no-hasher", false);
  plain->SetRootTreeHash(H(9));
  plain->Complete();
  EXPECT_EQ(Int("SELECT count(*) FROM snapshots WHERE snapshot_id='no-hasher' AND status=1 AND "
                "new_file_content_hash IS NULL AND new_file_content_hash_alg IS NULL;"),
            1);
}

TEST_F(ManifestDbSnapshotWriterTest, AllRowsOfASaveCommitInOneTransactionWithTheFinishedRow) {
  // Observed on the writer's own connection: how many contents rows each commit carried, and
  // whether it also finished the snapshot row.
  struct Log {
    // One entry per commit that touched the tables of interest: the number of contents rows
    // inserted, and whether the snapshots row was updated.
    std::vector<std::pair<int, bool>> perCommit;
    int pending = 0;
    bool snapshotUpdated = false;
  } log;
  // The handle has to be taken before Begin, since Connection() throws while a writer is open.
  sqlite3* handle = db_->Connection().Handle();
  // SQLite calls this for each changed row of a rowid table on this one connection; tables made
  // WITHOUT ROWID are not reported. The counting therefore relies on contents being a rowid table.
  sqlite3_update_hook(
      handle,
      [](void* p, int op, const char*, const char* table, sqlite3_int64) {
        auto* l = static_cast<Log*>(p);
        if (op == SQLITE_INSERT && std::strcmp(table, "contents") == 0) ++l->pending;
        if (op == SQLITE_UPDATE && std::strcmp(table, "snapshots") == 0) l->snapshotUpdated = true;
      },
      &log);
  sqlite3_commit_hook(
      handle,
      [](void* p) {
        auto* l = static_cast<Log*>(p);
        // Commits that touched neither table are left out, so unrelated housekeeping does not add
        // entries to the log.
        if (l->pending || l->snapshotUpdated) {
          // Reading and resetting in one step makes the next commit start from zero.
          l->perCommit.emplace_back(std::exchange(l->pending, 0),
                                    std::exchange(l->snapshotUpdated, false));
        }
        // Zero lets the commit go on; any other value would make SQLite roll it back.
        return 0;
      },
      &log);

  auto writer = Begin("big");
  for (int i = 0; i < 5000; ++i) writer->AddContent(H(i), 1, {{H(i), 0, 1}});
  // Contents added after the write-ahead make the digest be computed again at the end.
  writer->WriteAhead();
  for (int i = 5000; i < 10001; ++i) writer->AddContent(H(i), 1, {{H(i), 0, 1}});
  writer->SetRootTreeHash(H(1));
  writer->Complete();
  writer.reset();
  // The hooks point at a local log that dies before db_ does, so they are removed here. The log
  // has no lock and is read only after the writer is destroyed.
  sqlite3_update_hook(handle, nullptr, nullptr);
  sqlite3_commit_hook(handle, nullptr, nullptr);

  // A single entry proves that 5000 rows from before the write-ahead, 5001 from after it and the
  // finished snapshot row landed together. Committing in batches would give several entries, and a
  // crash between them would leave half a snapshot.
  EXPECT_EQ(log.perCommit, (std::vector<std::pair<int, bool>>{{10001, true}}));
  EXPECT_EQ(Int("SELECT count(*) FROM content_chunks;"), 10001);
  EXPECT_EQ(Int("SELECT new_file_content_count FROM snapshots;"), 10001);
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
  const std::int64_t seq = *db.QueryInt64("SELECT seq FROM snapshots;");
  EXPECT_EQ(db.QueryText("SELECT new_file_content_hash FROM snapshots;"),
            ManifestDbTripwire::ComputeNewFileContentHash(db, *hasher_, seq).Hash);
}

TEST_F(ManifestDbSnapshotWriterTest, TheConnectionGetsBackTheSettingsTheWriterChanged) {
  // A small save reads through a smaller page cache for its whole life; a large one gets the
  // database's own cache back on the way. Either way the connection ends as it was.
  SqliteConnection& connection = db_->Connection();
  // Both values are read before a writer touches the connection, to be compared after each save. A
  // negative cache_size is in KiB, so -16384 means 16 MiB.
  const auto cacheSize = connection.QueryInt64("PRAGMA cache_size;");
  const auto checkpoints = connection.QueryInt64("PRAGMA wal_autocheckpoint;");
  ASSERT_EQ(cacheSize, -16384);
  // Runs on across both rounds, so the second save adds H(3) to H(5002) and none of its contents
  // is already known.
  int next = 0;
  for (const int contents : {3, 5000}) {
    SCOPED_TRACE(contents);
    auto writer = Begin("s" + std::to_string(contents));
    for (int i = 0; i < contents; ++i, ++next) writer->AddContent(H(next), 1, {{H(next), 0, 1}});
    writer->SetRootTreeHash(H(1));
    writer->Complete();
    writer.reset();
    EXPECT_EQ(connection.QueryInt64("PRAGMA cache_size;"), cacheSize);
    EXPECT_EQ(connection.QueryInt64("PRAGMA wal_autocheckpoint;"), checkpoints);
  }
}

TEST_F(ManifestDbSnapshotWriterTest, ContentIsOwnedByTheFirstSnapshotThatAddsIt) {
  auto first = Begin("first");
  first->AddContent(H(1), 5, {{H(10), 0, 5}});
  // The same hash again within one save: the first chunk list wins, and H(11) and H(12) must not
  // appear as chunks.
  first->AddContent(H(1), 5, {{H(11), 0, 2}, {H(12), 2, 3}});
  first->SetRootTreeHash(H(7));
  first->Complete();
  first.reset();
  EXPECT_EQ(Int("SELECT count(*) FROM contents;"), 1);
  EXPECT_EQ(Text("SELECT group_concat(chunk_id) FROM content_chunks;"), H(10));
  EXPECT_EQ(Int("SELECT new_file_content_count FROM snapshots WHERE snapshot_id='first';"), 1);

  auto second = Begin("second");
  // This content is already owned by an earlier snapshot, so its chunk list is ignored and it
  // counts for nothing here, giving "0/0". first_seen_seq keeps pointing at the first snapshot.
  second->AddContent(H(1), 5, {{H(13), 0, 5}});
  second->SetRootTreeHash(H(7));
  second->Complete();
  EXPECT_EQ(Text("SELECT group_concat(chunk_id) FROM content_chunks;"), H(10));
  EXPECT_EQ(Int("SELECT first_seen_seq FROM contents;"),
            Int("SELECT seq FROM snapshots WHERE snapshot_id='first';"));
  EXPECT_EQ(Text("SELECT new_file_content_count || '/' || new_file_content_bytes FROM snapshots "
                 "WHERE snapshot_id='second';"),
            "0/0");
}

TEST_F(ManifestDbSnapshotWriterTest, TreesOverFourMebibytesGoToTheTreeStore) {
  // The limit itself is included: a payload of exactly that size stays in the row, and one byte
  // more sends it to the tree store.
  const Bytes atLimit = KtreePayload(Writer::kMaxInlineTreePayload, 3);
  const Bytes overLimit = KtreePayload(Writer::kMaxInlineTreePayload + 1, 300);
  const std::string spool = (dir_ / ".kovra/tmp/tree_payload_spool/p.bin").string();
  // The header says 0 entries while the call below passes 12. The row must show 12, so for a
  // spooled tree the argument decides and not the payload.
  const Bytes spooled = KtreePayload(1000, 0);
  test::WriteFile(spool, std::string(spooled.begin(), spooled.end()));

  // Tree files are read back checked against their names, so those two carry real hashes.
  const auto hashOf = [](const Bytes& payload) {
    Blake3HashCalculator::Blake3IncrementalHasher hasher;
    hasher.Append(payload);
    return hasher.FinalizeHexAndReset();
  };
  const std::string big = hashOf(overLimit);
  const std::string small = hashOf(spooled);
  auto writer = Begin("trees");
  writer->AddTree(H(1), atLimit);
  writer->AddTree(big, Bytes(overLimit));
  writer->AddTree(H(3), Bytes{});
  writer->AddTreeExternalSpool(small, 12, spool);
  writer->SetRootTreeHash(H(1));
  writer->Complete();

  EXPECT_EQ(Int("SELECT length(payload) FROM trees WHERE tree_hash='" + H(1) + "';"),
            static_cast<std::int64_t>(atLimit.size()));
  EXPECT_FALSE(fs::exists(TreeFile(H(1))));
  // The sort key is 0 for the big tree and 1 for the small one, which puts the big one first. A
  // payload of length 0 marks a tree whose bytes are in the tree store, even for the 1000 spooled
  // bytes that would have fitted inline.
  EXPECT_EQ(Text("SELECT group_concat(entry_count || ':' || length(payload)) FROM "
                 "(SELECT * FROM trees WHERE tree_hash IN ('" + big + "', '" + small +
                 "') ORDER BY tree_hash = '" + small + "');"),
            "300:0,12:0");
  EXPECT_EQ(Int("SELECT count(*) FROM trees;"), 3) << "an empty payload queues nothing";
  ZstdTreeObjectStore store(KovraPaths::GetTreeStoreRoot(W()), 4);
  EXPECT_EQ(store.LoadTree(big), overLimit);
  EXPECT_EQ(store.LoadTree(small), spooled);
  EXPECT_FALSE(fs::exists(spool)) << "the spool file is deleted once its row is written";
}

// Completing without a root is a quiet way to give up: no exception, and no rows or files left
// behind. The oversized tree is there so that a tree store file is at stake as well.
TEST_F(ManifestDbSnapshotWriterTest, WithoutRootTreeHashTheSnapshotIsAbandoned) {
  auto writer = Begin("given-up");
  writer->AddContent(H(1), 5, {{H(10), 0, 5}});
  writer->AddTree(H(2), KtreePayload(Writer::kMaxInlineTreePayload + 1, 1));
  writer->AddTree(H(3), KtreePayload(20, 1));
  EXPECT_NO_THROW(writer->Complete());
  for (const char* table : {"snapshots", "contents", "content_chunks", "trees"}) {
    EXPECT_EQ(Int(std::string("SELECT count(*) FROM ") + table + ";"), 0) << table;
  }
  EXPECT_FALSE(fs::exists(TreeFile(H(2))));

  // Destroying the writer without completing it abandons the snapshot the same way, even with
  // its root and totals set: only Complete() commits.
  auto dropped = Begin("dropped");
  dropped->AddContent(H(4), 5, {});
  dropped->AddTree(H(5), KtreePayload(Writer::kMaxInlineTreePayload + 1, 1));
  // Asks for rows to be written early, so the abandoned save may have work to undo and not just a
  // queue to drop.
  dropped->WriteAhead();
  dropped->SetSnapshotStats(1, 1, 0, 5);
  dropped->SetRootTreeHash(H(5));
  dropped.reset();
  for (const char* table : {"snapshots", "contents", "content_chunks", "trees"}) {
    EXPECT_EQ(Int(std::string("SELECT count(*) FROM ") + table + ";"), 0) << table;
  }
  EXPECT_FALSE(fs::exists(TreeFile(H(5))));
}

TEST_F(ManifestDbSnapshotWriterTest, InjectedFailureRemovesEverythingTheSnapshotWrote) {
  auto earlier = Begin("earlier");
  earlier->AddContent(H(1000), 1, {{H(0), 0, 1}});
  earlier->AddTree(H(2), KtreePayload(Writer::kMaxInlineTreePayload + 1, 1));
  earlier->SetRootTreeHash(H(2));
  earlier->Complete();
  earlier.reset();
  // The trigger makes SQLite itself fail on one chosen hash, which gives a failure inside the
  // writer's own insert.
  db_->Connection().Execute(
      "CREATE TRIGGER poison BEFORE INSERT ON contents WHEN NEW.content_hash = 'POISON' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
  const std::string before = test::DumpRows(DbPath());

  // The earlier snapshot's tree file was lost; the failing save writes it again, and it stays
  // because a committed row names it.
  fs::remove(TreeFile(H(2)));

  auto writer = Begin("fails");
  writer->AddTree(H(1), KtreePayload(Writer::kMaxInlineTreePayload + 1, 1));
  writer->AddTree(H(2), KtreePayload(Writer::kMaxInlineTreePayload + 1, 1));
  // Puts 10500 contents ahead of the poisoned one, so the failure comes after much work. The
  // first, H(1000), is already owned by the earlier snapshot and must keep its owner.
  for (int i = 0; i < 10500; ++i) writer->AddContent(H(1000 + i), 1, {{H(i), 0, 1}});
  writer->AddContent("POISON", 1, {});
  writer->SetRootTreeHash(H(1));
  try {
    writer->Complete();
    FAIL() << "the writer should report the failure";
  } catch (const InvalidOperationError& e) {
    // The outer message is general; the SQLite cause travels nested inside it and is found through
    // MessageChain.
    EXPECT_STREQ(e.what(), "ManifestDb writer failed.");
    EXPECT_NE(MessageChain(e).find("injected failure"), std::string::npos) << MessageChain(e);
  }
  EXPECT_EQ(test::DumpRows(DbPath()), before);
  EXPECT_FALSE(fs::exists(TreeFile(H(1))));
  EXPECT_TRUE(fs::exists(TreeFile(H(2)))) << "the earlier snapshot's tree file stays";
  EXPECT_NO_THROW(writer->Complete()) << "only the first call reports";
  try {
    // After Complete has reported the failure the writer counts as completed, so the message
    // differs from the one producers get while it is in the failed state.
    writer->AddContent(H(5), 1, {});
    FAIL();
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Snapshot writer is already completed.");
  }
}

TEST_F(ManifestDbSnapshotWriterTest, ProducersBlockedOnAFullQueueWakeWhenTheWriterFails) {
  const std::string before = test::DumpRows(DbPath());
  // Another process holds the write lock past the busy timeout, so the writer fails while the
  // producers, with twice the queue's capacity to add, wait on the full queue.
  SqliteConnection blocker(DbPath(), SqliteConnection::Mode::ReadWrite);
  SqliteTransaction lock(blocker);
  // Set before Begin, because the connection is out of reach while a writer is open. One second
  // bounds how long the test waits for the failure.
  db_->Connection().SetBusyTimeout(1000);
  auto writer = Begin("blocked");

  constexpr int kProducers = 16;
  // All producers together add twice the capacity; a capacity of 4096, for example, would mean 512
  // each.
  constexpr int kPerProducer = static_cast<int>(Writer::kQueueCapacity) * 2 / kProducers;
  std::vector<std::string> outcomes(kProducers);
  {
    // Each jthread joins when this vector is destroyed, so the block ends only after every
    // producer has returned. One left waiting on the queue would hang the test here. Each thread
    // writes just its own slot of outcomes, so no lock is needed.
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        try {
          for (int i = 0; i < kPerProducer; ++i) {
            // The offset gives each producer its own range of hashes, so none of these contents is
            // a duplicate.
            writer->AddContent(H(p * kPerProducer + i), 1, {{H(i), 0, 1}});
          }
          outcomes[p] = "all queued";
        } catch (const InvalidOperationError& e) {
          outcomes[p] = e.what();
        }
      });
    }
  }
  // The lock is held until the producers are done, so the writer cannot get through by chance in
  // the meantime.
  lock.Rollback();
  int failed = 0;
  for (const std::string& outcome : outcomes) {
    if (outcome == "Snapshot writer is in failed state.") {
      ++failed;
    } else {
      EXPECT_EQ(outcome, "all queued");
    }
  }
  EXPECT_GE(failed, 1) << "the queue cannot hold every operation, so someone was waiting";
  try {
    writer->Complete();
    FAIL();
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "ManifestDb writer failed.");
    try {
      std::rethrow_if_nested(e);
    } catch (const SqliteError& cause) {
      EXPECT_TRUE(cause.IsBusy()) << cause.what();
    }
  }
  writer.reset();
  EXPECT_EQ(test::DumpRows(DbPath()), before);
}

TEST_F(ManifestDbSnapshotWriterTest, ExistingSnapshotIdFailsAndChangesNothing) {
  auto first = Begin("same");
  first->SetRootTreeHash(H(1));
  first->Complete();
  first.reset();
  const std::string before = test::DumpRows(DbPath());

  // Begin succeeds even though the id is taken; the clash is found later by the writer thread.
  auto second = Begin("same");
  // The writer thread may meet the taken id before AddContent queues its row, and then the
  // failure comes back from whichever call follows.
  EXPECT_THROW(
      {
        second->AddContent(H(2), 1, {});
        second->SetRootTreeHash(H(1));
        second->Complete();
      },
      InvalidOperationError);
  EXPECT_EQ(test::DumpRows(DbPath()), before);
}

TEST_F(ManifestDbSnapshotWriterTest, ArgumentsAndStateRules) {
  auto writer = Begin("rules");
  // Checks which parameter was blamed. The call returns void, as FAIL() requires, and catching
  // ArgumentError by reference also covers its subclasses.
  const auto expectParam = [](const auto& call, const char* param) {
    try {
      call();
      FAIL() << param;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.ParamName(), param);
    }
  };
  expectParam([&] { writer->AddContent("", 1, {}); }, "contentHash");
  expectParam([&] { writer->AddTree("", KtreePayload(10, 1)); }, "treeHash");
  expectParam([&] { writer->AddTreeExternalSpool(" ", 1, "/x"); }, "treeHash");
  expectParam([&] { writer->AddTreeExternalSpool(H(1), -1, "/x"); }, "entryCount");
  EXPECT_THROW(writer->AddTreeExternalSpool(H(1), -1, "/x"), ArgumentOutOfRangeError);
  expectParam([&] { writer->AddTreeExternalSpool(H(1), 1, ""); }, "spoolFilePath");

  // The last non-blank root wins: H(2) replaces H(1) and the blank is ignored. The rejected calls
  // above have not harmed the writer, which still completes.
  writer->SetRootTreeHash(H(1));
  writer->SetRootTreeHash(H(2));
  writer->SetRootTreeHash(" ");
  writer->Complete();
  writer->Complete();
  EXPECT_EQ(Text("SELECT root_tree_hash FROM snapshots;"), H(2));
  EXPECT_THROW(writer->SetRootTreeHash(H(3)), InvalidOperationError);
  writer.reset();

  auto disposed = Begin("disposed");
  disposed->Dispose();
  disposed->Dispose();
  EXPECT_THROW(disposed->AddContent(H(1), 1, {}), InvalidOperationError);
  // Setting totals after disposal is tolerated, whereas adding content is refused.
  EXPECT_NO_THROW(disposed->SetSnapshotStats(1, 2, 3, 4));
  disposed.reset();

  // Both calls fail on their arguments before a writer is registered; otherwise the second would
  // report that the connection already has one.
  expectParam([&] {
    db_->BeginSnapshotWriter(W(), "main", "x", " ", "cas:1", 1, false, nullptr);
  }, "snapshotIdRoot");
  expectParam([&] {
    db_->BeginSnapshotWriter(W(), "", "x", W(), "cas:1", 1, false, nullptr);
  }, "space");
}

TEST_F(ManifestDbSnapshotWriterTest, DatabaseAndWriterLifetimes) {
  auto writer = Begin("one");
  EXPECT_THROW(Begin("two"), InvalidOperationError) << "one connection, one writer";
  EXPECT_THROW(db_->Dispose(), InvalidOperationError);
  EXPECT_THROW(db_->Connection(), InvalidOperationError);
  db_.reset();  // the writer keeps the connection until it is done
  writer->AddContent(H(1), 1, {});
  writer->SetRootTreeHash(H(1));
  writer->Complete();
  writer.reset();
  EXPECT_EQ(Int("SELECT status FROM snapshots;"), 1);

  db_ = ManifestDb::Open(DbPath());
  // There is no root, so this snapshot is abandoned. The temporary writer is destroyed at the end
  // of the statement, and that lets Dispose succeed on the next line.
  Begin("three")->Complete();
  db_->Dispose();
  EXPECT_THROW(Begin("four"), ObjectDisposedError);
}

TEST_F(ManifestDbSnapshotWriterTest, EntryCountFromPayloadHeader) {
  const auto count = [](Bytes bytes) { return Writer::TryReadTreeEntryCount(bytes); };
  // Seven header bytes and one filler byte, the shortest payload that is accepted.
  EXPECT_EQ(count(KtreePayload(8, 3)), 3);
  EXPECT_EQ(count(KtreePayload(20, 300)), 300);
  EXPECT_EQ(count(KtreePayload(20, 0x7FFFFFFF)), 0x7FFFFFFF);
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 1, 3}), 0) << "shorter than 8 bytes";
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'X', 1, 3, 0}), 0);
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 9, 3, 0}), 3) << "the version is not tested";
  // Five bytes of seven bits are enough for 32 bits, so a fifth byte that still announces another
  // makes the number invalid, and the result is 0.
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0}), 0);
  // These bytes decode to 0xFFFFFFFF, which has no place in a signed 32-bit count. 0x7FFFFFFF
  // above is the largest that passes.
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 0)
      << "top bit set";
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 1, 0x80, 0x80}), 0) << "ends inside the number";
  // The first byte gives 1. The fifth is shifted left by 28, so the bits of 0x70 land on positions
  // 32 to 34 and fall away.
  EXPECT_EQ(count({'K', 'T', 'R', 'E', 'E', 1, 0x81, 0x80, 0x80, 0x80, 0x70}), 1)
      << "bits above bit 31 are dropped";
}

}  // namespace
}  // namespace kovra
