/*
 * Tests snapshot lookup, listings, rows by sequence number and batched chunk-id reads against a
 * real SQLite manifest. A test writes rows through the fixture, builds a reader on a database
 * path, then compares results or exact error texts. The texts matter because the classifier
 * derives an exit code from them: rewording one can change 4 into 1. The reader opens the database
 * at first use, so constructing it on a bad path or schema succeeds and the first query fails.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using test::SnapshotIdAt;

// Returns the text of the expected error; an error of another type is not caught and fails the
// test. ADD_FAILURE is used because FAIL contains a bare return, which does not compile in a
// function that returns a string.
template <class Error, class Call>
std::string MessageOf(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no failure of the expected type";
  return {};
}

class ManifestDbReaderSnapshotTest : public ::testing::Test {
 protected:
  ManifestReadFixture fixture;
};

TEST_F(ManifestDbReaderSnapshotTest, ByIdExactThenLiteralPrefix) {
  const std::string first = SnapshotIdAt(1);
  const std::string second = SnapshotIdAt(2);
  const std::string third = SnapshotIdAt(3);
  const auto seq1 = fixture.AddSnapshot("main", first, 1, "R");
  fixture.AddSnapshot("main", second, 0, "");  // any status resolves by id
  const auto seq3 = fixture.AddSnapshot("main", third, 1, "R");
  ManifestDbReader reader(fixture.DbPath());

  // Surrounding blanks are trimmed before the lookup. Blanks alone are refused as a bad argument,
  // not reported as not found.
  EXPECT_EQ(reader.ResolveSnapshotById("main", "  " + first + " ").Seq, seq1);
  EXPECT_EQ(reader.ResolveSnapshotById("main", second).SnapshotId, second);
  // Letters typed in lower case miss the exact row and resolve through the prefix.
  std::string lower = third;
  lower[8] = 't';
  EXPECT_EQ(reader.ResolveSnapshotById("main", lower).Seq, seq3);

  const struct {
    std::string text;
    std::string message;
    int exitCode;
  } failures[] = {
      {"2025",
       "Snapshot prefix '2025' is ambiguous in space 'main'. Examples: '" + third + "', '" +
           second + "'.",
       1},
      {"9", "Snapshot '9' not found in space 'main'.", 4},
      // Wildcards of LIKE are plain characters here: none of them matches anything.
      {"%", "Snapshot '%' not found in space 'main'.", 4},
      {"2025010_", "Snapshot '2025010_' not found in space 'main'.", 4},
      {"\\", "Snapshot '\\' not found in space 'main'.", 4},
  };
  // The first text fits three ids, yet the message names two, newest first. An ambiguous prefix
  // keeps the 1 passed to the classifier; a "not found" text turns it into 4.
  for (const auto& f : failures) {
    const auto message =
        MessageOf<InvalidOperationError>([&] { reader.ResolveSnapshotById("main", f.text); });
    EXPECT_EQ(message, f.message);
    EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), f.exitCode) << message;
  }
  EXPECT_THROW(reader.ResolveSnapshotById("main", " "), ArgumentError);
}

TEST_F(ManifestDbReaderSnapshotTest, ListingsShowCompleteSnapshotsNewestIdFirst) {
  fixture.AddSnapshot("main", SnapshotIdAt(2), 1, "R");
  fixture.AddSnapshot("main", SnapshotIdAt(1), 1, "R");
  // Status 0 keeps this row out of the listings although its id is the newest in the space.
  fixture.AddSnapshot("main", SnapshotIdAt(3), 0, "");
  fixture.AddSnapshot("dev", SnapshotIdAt(2), 1, "R");
  ManifestDbReader reader(fixture.DbPath());

  EXPECT_EQ(reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main"),
            (std::vector<std::string>{SnapshotIdAt(2), SnapshotIdAt(1)}));
  EXPECT_EQ(reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main", 1).size(), 1u);
  EXPECT_EQ(MessageOf<ArgumentOutOfRangeError>(
                [&] { reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main", 0); }),
            "limit must be > 0.");

  // Ids sort descending across spaces, ties by space name: dev/2, main/2, main/1. Naming a space
  // while also asking for all of them is contradictory and throws.
  const auto all = reader.ListSnapshotsLite(std::nullopt, true);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Space, "dev");  // equal ids: space ascending
  EXPECT_EQ(all[1].Space, "main");
  EXPECT_EQ(all[2].SnapshotId, SnapshotIdAt(1));
  EXPECT_EQ(all[1].FileCount, 3);
  EXPECT_EQ(all[1].Version, "cas:1");
  EXPECT_EQ(all[1].Status, 1);
  EXPECT_EQ(MessageOf<ArgumentError>([&] { reader.ListSnapshotsLite("main", true); }),
            "space must be null when allSpaces is true.");
}

TEST_F(ManifestDbReaderSnapshotTest, RowsBySeq) {
  const auto seq = fixture.AddSnapshot("main", SnapshotIdAt(1), 1, "ROOT");
  const auto pending = fixture.AddSnapshot("main", SnapshotIdAt(2), 0, "");
  ManifestDbReader reader(fixture.DbPath());

  const auto meta = reader.GetSnapshotMeta(seq);
  EXPECT_EQ(meta.SnapshotId, SnapshotIdAt(1));
  EXPECT_EQ(meta.Status, 1);
  const auto tree = reader.GetSnapshotTreeMeta(seq);
  EXPECT_EQ(tree.RootTreeHash, "ROOT");
  EXPECT_TRUE(tree.CaseSensitive);
  EXPECT_EQ(reader.GetSnapshotHeader(seq).SnapshotRootRel,
            ".kovra/snapshots/main/" + SnapshotIdAt(1));
  EXPECT_EQ(reader.GetSnapshotCreatedUtcTicks(seq), 638712864000000000);
  EXPECT_EQ(reader.ReadSnapshotBaseRow(seq)->TotalBytes, 30);

  EXPECT_EQ(MessageOf<InvalidOperationError>([&] { reader.GetSnapshotTreeMeta(pending); }),
            "Snapshot does not have root_tree_hash.");
  // Zero is merely a sequence without a row here, whereas ReadSnapshotBaseRow rejects it as out of
  // range. For 99, valid but absent, the optional getters return nothing instead of throwing.
  const auto missing = MessageOf<InvalidOperationError>([&] { reader.GetSnapshotMeta(0); });
  EXPECT_EQ(missing, "Snapshot seq=0 not found.");
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(missing, 1), 4);
  EXPECT_THROW(reader.ReadSnapshotBaseRow(0), ArgumentOutOfRangeError);
  EXPECT_THROW(reader.GetSnapshotHeader(-1), ArgumentOutOfRangeError);
  EXPECT_FALSE(reader.ReadSnapshotBaseRow(99).has_value());
  EXPECT_FALSE(reader.GetSnapshotCreatedUtcTicks(99).has_value());
}

TEST_F(ManifestDbReaderSnapshotTest, AMissingDatabaseIsFileNotFoundAtFirstUse) {
  const std::string path = fixture.Workspace() + "/nowhere/../manifest.db";
  ManifestDbReader reader(path);
  // The path is normalised as text, so nowhere/.. collapses without that directory being needed.
  EXPECT_EQ(reader.DbPath(), fixture.Workspace() + "/manifest.db");
  try {
    reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main");
    FAIL();
  } catch (const FileNotFoundError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Manifest DB not found at '" + fixture.Workspace() + "/manifest.db'.");
    EXPECT_EQ(CliExitCodeClassifier::FromException(error, 1), 4);
  }
  // An empty request returns without needing the database; otherwise it would throw like the
  // listing above.
  EXPECT_TRUE(reader.ReadContentChunkIdsByContentHashes({}).empty());
  // SQLite creates an absent file by default. A mistyped path must not leave an empty database
  // behind.
  EXPECT_FALSE(std::filesystem::exists(fixture.Workspace() + "/manifest.db"));
}

TEST_F(ManifestDbReaderSnapshotTest, ConnectionsAreQueryOnly) {
  ManifestDbReader reader(fixture.DbPath());
  SqliteConnection connection = reader.OpenConnection();
  EXPECT_EQ(connection.QueryInt64("PRAGMA query_only;"), 1);
  // This test added no snapshots, so an ordinary connection would accept the delete as a no-op;
  // the error comes from query_only.
  EXPECT_ANY_THROW(connection.Execute("DELETE FROM snapshots;"));
}

TEST_F(ManifestDbReaderSnapshotTest, AnUnknownSchemaVersionIsRefused) {
  // The change goes through the fixture's own writable connection, since connections from the
  // reader refuse updates.
  fixture.Connect().Execute("UPDATE meta SET value = '2' WHERE key = 'schema_version';");
  ManifestDbReader reader(fixture.DbPath());
  const auto message =
      MessageOf<InvalidDataError>([&] { reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main"); });
  EXPECT_NE(message.find("schema version '2'"), std::string::npos) << message;
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), 1);
}

TEST_F(ManifestDbReaderSnapshotTest, ChunkIdsAreReadInBatchesAndChecked) {
  // 513 contents of two chunks each: one more than a statement takes.
  fixture.Connect().Execute(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 512)
    INSERT INTO contents(content_hash, bytes, first_seen_seq)
      SELECT printf('C%063d', i), 15, 1 FROM n;
    INSERT INTO content_chunks(content_hash, ord, chunk_id, chunk_len)
      SELECT content_hash, 0, 'K' || CAST(substr(content_hash, 2) AS INTEGER) || 'a', 10
      FROM contents;
    INSERT INTO content_chunks(content_hash, ord, chunk_id, chunk_len)
      SELECT content_hash, 1, 'K' || CAST(substr(content_hash, 2) AS INTEGER) || 'b', 5
      FROM contents;
  )sql");
  std::vector<std::string> hashes;
  // Must give the same names as printf in the SQL: C and 63 digits. The cast there drops the
  // zeros, so number 512 owns K512a and K512b.
  for (int i = 0; i < 513; ++i) hashes.push_back(fmt::format("C{:063d}", i));
  hashes.push_back("NO-ROWS");
  hashes.push_back(AsciiText::ToLower(hashes.front()));
  ManifestDbReader reader(fixture.DbPath());
  const auto map = reader.ReadContentChunkIdsByContentHashes(hashes);
  // 515 names are asked for. NO-ROWS and the lower-case copy of the first hash match nothing and
  // are left out of the map, not given empty lists.
  EXPECT_EQ(map.size(), 513u);
  EXPECT_EQ(map.at(hashes[512]), (std::vector<std::string>{"K512a", "K512b"}));
  EXPECT_EQ(map.at(hashes[0]), (std::vector<std::string>{"K0a", "K0b"}));

  // Without ord 0 the list starts at 1. Returning K3b alone would pass for a complete content, so
  // the gap is an error.
  fixture.Connect().Execute("DELETE FROM content_chunks WHERE content_hash = '" + hashes[3] +
                            "' AND ord = 0;");
  EXPECT_EQ(
      MessageOf<InvalidDataError>([&] { reader.ReadContentChunkIdsByContentHashes({hashes[3]}); }),
      "Invalid manifest DB state: non-contiguous content_chunks ord. content_hash='" + hashes[3] +
          "', expected=0, got=1.");
  EXPECT_THROW(reader.ReadContentChunkIdsByContentHashes({hashes[1], " "}), ArgumentError);
}

}  // namespace
}  // namespace kovra
