/*
 * Checks the digest and the totals that ManifestDbTripwire computes over the contents rows of one
 * snapshot seq. Rows are inserted straight into a real manifest.db, then digested through one
 * hasher that all calls in a test share, so bytes left over from one digest would spoil the next.
 * The expected value comes from separate programs reading the same database file. Other cases
 * cover changed rows, a seq without rows and a cancelled run.
 */
#include "core/cas/manifestdb/ManifestDbTripwire.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The digest as an outside tool computes it: Python's sqlite3 module writes the 72-byte records
// of the format, b3sum hashes them.
std::string DigestByOutsideTools(const std::string& dbPath, std::int64_t seq,
                                 const test::TempDir& dir) {
  // The scratch file takes one record per row: 64 hash characters plus the size as a little-endian
  // signed 64-bit integer, 64 + 8 = 72 bytes.
  const std::string records = (dir / "records.bin").string();
  const char* script =
      "import sqlite3, struct, sys\n"
      "con = sqlite3.connect(sys.argv[1])\n"
      "with open(sys.argv[3], 'wb') as out:\n"
      "    for h, b in con.execute('SELECT content_hash, bytes FROM contents "
      "WHERE first_seen_seq=? ORDER BY content_hash', (int(sys.argv[2]),)):\n"
      "        out.write(h.encode('utf-8') + struct.pack('<q', b))\n";
  // Python opens the database file as a second process, so it sees only committed rows.
  const auto python =
      test::RunProcess({"/usr/bin/python3", "-c", script, dbPath, std::to_string(seq), records});
  // EXPECT is used because gtest's ASSERT macros need a function returning void; after a failure
  // the helper still runs on and returns a string.
  EXPECT_EQ(python.exitCode, 0) << python.err;
  const auto b3sum = test::RunProcess({"/usr/bin/b3sum", "--no-names", records});
  EXPECT_EQ(b3sum.exitCode, 0) << b3sum.err;
  // b3sum prints lower-case hex and a line end, while the digest under test is upper-case hex.
  return AsciiText::ToUpper(AsciiText::Trim(b3sum.out));
}

class ManifestDbTripwireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "store/manifests/manifest.db").string();
    db_ = ManifestDb::Open(path_);
  }
  // The values are positional, so they must follow the table's column order: hash, bytes, first
  // seen seq.
  void AddContent(const std::string& hash, std::int64_t bytes, std::int64_t seq) {
    db_->Connection()
        .Prepare("INSERT INTO contents VALUES(?1, ?2, ?3);")
        .Bind(1, hash)
        .Bind(2, bytes)
        .Bind(3, seq)
        .Run();
  }
  ManifestDbTripwire::Digest Digest(std::int64_t seq) {
    return ManifestDbTripwire::ComputeNewFileContentHash(db_->Connection(), *hasher_, seq);
  }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<ManifestDb> db_;
  std::unique_ptr<IIncrementalHasher> hasher_ = Blake3HashCalculator().CreateIncrementalHasher();
};

TEST_F(ManifestDbTripwireTest, DigestMatchesOutsideToolsAndCoversOnlyItsSeq) {
  // Digits sort before letters in the byte order the records follow; -1 is eight 0xFF bytes.
  AddContent(std::string(64, 'A'), 5, 7);
  AddContent(std::string(64, '0'), -1, 7);
  // Inserted last and also sorted last: the records for seq 7 run 0…, A…, F…, unlike the insertion
  // order A, 0, F.
  AddContent(std::string(63, 'F') + "9", 1 << 20, 7);
  AddContent(std::string(64, 'B'), 9, 8);

  const auto digest = Digest(7);
  EXPECT_EQ(digest.AlgorithmName, "blake3");
  EXPECT_EQ(digest.Hash, DigestByOutsideTools(path_, 7, dir_));
  EXPECT_EQ(Digest(7).Hash, digest.Hash) << "the hasher is reset after each digest";

  const auto stats = ManifestDbTripwire::ComputeNewFileContentStats(db_->Connection(), 7);
  EXPECT_EQ(stats.Count, 3);
  // The sizes add up as signed numbers: 5 - 1 + 1048576 = 1048580. The 9 bytes of seq 8 stay out.
  EXPECT_EQ(stats.Bytes, 5 - 1 + (1 << 20));
}

TEST_F(ManifestDbTripwireTest, EveryChangeToItsRowsChangesTheDigest) {
  AddContent(std::string(64, 'A'), 5, 7);
  AddContent(std::string(64, 'C'), 6, 7);
  const std::string original = Digest(7).Hash;
  const char* tampering[] = {
      "UPDATE contents SET bytes=4 WHERE content_hash LIKE 'A%';",
      "DELETE FROM contents WHERE content_hash LIKE 'C%';",
      "UPDATE contents SET first_seen_seq=8 WHERE content_hash LIKE 'C%';",
      "INSERT INTO contents VALUES('DDDD', 1, 7);",
  };
  for (const char* sql : tampering) {
    SCOPED_TRACE(sql);
    // ROLLBACK TO undoes the change but keeps the savepoint open, so RELEASE must follow. Each
    // statement is thus compared with the same two original rows, not with the leftovers of the
    // one before.
    db_->Connection().Execute("SAVEPOINT t;");
    db_->Connection().Execute(sql);
    EXPECT_NE(Digest(7).Hash, original);
    db_->Connection().Execute("ROLLBACK TO t; RELEASE t;");
  }
  AddContent(std::string(64, 'E'), 1, 9);
  EXPECT_EQ(Digest(7).Hash, original) << "rows of other snapshots do not count";
}

TEST_F(ManifestDbTripwireTest, NoContentsGiveTheEmptyInputDigest) {
  EXPECT_EQ(Digest(3).Hash, DigestByOutsideTools(path_, 3, dir_));
  // The fixed value is BLAKE3 of zero bytes, which holds the result down independently of the two
  // outside programs.
  EXPECT_EQ(Digest(3).Hash, "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262");
  const auto stats = ManifestDbTripwire::ComputeNewFileContentStats(db_->Connection(), 3);
  EXPECT_EQ(stats.Count, 0);
  EXPECT_EQ(stats.Bytes, 0);

  std::stop_source stop;
  stop.request_stop();
  // Seq 3 now has a row to digest, and the stop is requested before the call begins.
  AddContent(std::string(64, 'A'), 5, 3);
  EXPECT_THROW(ManifestDbTripwire::ComputeNewFileContentHash(db_->Connection(), *hasher_, 3,
                                                             stop.get_token()),
               OperationCanceledError);
  // Seq 4 has no rows, so any bytes the cancelled call had left in the shared hasher would change
  // this value.
  EXPECT_EQ(Digest(4).Hash, "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262")
      << "a cancelled digest leaves nothing behind in the hasher";
}

}  // namespace
}  // namespace kovra
