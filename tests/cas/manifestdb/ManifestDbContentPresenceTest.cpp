#include "core/cas/manifestdb/ManifestDbContentPresence.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/KovraPaths.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

std::string H(std::uint64_t n) { return fmt::format("{:064x}", n); }

class ManifestDbContentPresenceTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = ManifestDb::Open(DbPath()); }

  std::string DbPath() const { return KovraPaths::GetManifestDbPath(dir_.Str()); }

  std::unique_ptr<ManifestDbSnapshotWriter> Begin(const std::string& id) {
    return db_->BeginSnapshotWriter(dir_.Str(), "main", id,
                                    KovraPaths::GetSnapshotIdPath(dir_.Str(), "main", id), "cas:1",
                                    1234, false, nullptr);
  }

  // One snapshot holding the contents `hashes`, completed with a root or abandoned without one.
  void Save(const std::string& id, const std::vector<std::string>& hashes, bool complete = true) {
    auto writer = Begin(id);
    for (const auto& hash : hashes) writer->AddContent(hash, 1, {ChunkRef{"c" + hash, 0, 1}});
    if (complete) writer->SetRootTreeHash(H(999999));
    writer->Complete();
  }

  test::TempDir dir_;
  std::unique_ptr<ManifestDb> db_;
};

TEST_F(ManifestDbContentPresenceTest, AnswersEachHashInTheGivenOrderRepeatsIncluded) {
  Save("s1", {H(1), H(2)});
  ManifestDbContentPresence presence(DbPath());
  const std::vector<std::string> asked = {H(2), H(3), H(1), H(2), H(4)};
  EXPECT_EQ(presence.FindStored(asked), (std::vector<bool>{true, false, true, true, false}));
  EXPECT_TRUE(presence.FindStored({}).empty());
}

TEST_F(ManifestDbContentPresenceTest, ManyMoreHashesThanOneQueryHoldsAreAllAnswered) {
  // Every third of 1,300 hashes is stored: the answers of all three queries must line up.
  std::vector<std::string> stored;
  std::vector<std::string> asked;
  std::vector<bool> expected;
  for (std::uint64_t n = 1300; n > 0; --n) {
    asked.push_back(H(n));
    expected.push_back(n % 3 == 0);
    if (n % 3 == 0) stored.push_back(H(n));
  }
  Save("s1", stored);
  ManifestDbContentPresence presence(DbPath());
  EXPECT_EQ(presence.FindStored(asked), expected);
}

TEST_F(ManifestDbContentPresenceTest, SeesOnlyCommittedRowsAndEveryLaterCommit) {
  ManifestDbContentPresence presence(DbPath());
  const std::vector<std::string> asked = {H(7)};
  // The pooled reader answers before the row exists, then must not keep that view.
  EXPECT_EQ(presence.FindStored(asked), std::vector<bool>{false});
  {
    auto writer = Begin("s1");
    writer->AddContent(H(7), 1, {ChunkRef{"c7", 0, 1}});
    // Queued, or written in a transaction still open: not committed either way.
    EXPECT_EQ(presence.FindStored(asked), std::vector<bool>{false});
    writer->SetRootTreeHash(H(999999));
    writer->Complete();
  }
  EXPECT_EQ(presence.FindStored(asked), std::vector<bool>{true});
}

TEST_F(ManifestDbContentPresenceTest, RowsOfAnAbandonedSnapshotAreAbsent) {
  Save("kept", {H(1)});
  Save("abandoned", {H(1), H(2)}, false);
  ManifestDbContentPresence presence(DbPath());
  EXPECT_EQ(presence.FindStored(std::vector<std::string>{H(1), H(2)}),
            (std::vector<bool>{true, false}));
}

TEST_F(ManifestDbContentPresenceTest, ParallelCallersEachGetTheirOwnAnswers) {
  std::vector<std::string> stored;
  for (std::uint64_t n = 0; n < 600; n += 2) stored.push_back(H(n));
  Save("s1", stored);
  ManifestDbContentPresence presence(DbPath());
  std::vector<std::thread> callers;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::string> asked;
        for (std::uint64_t n = static_cast<std::uint64_t>(t); n < 600; n += 3) asked.push_back(H(n));
        const std::vector<bool> answer = presence.FindStored(asked);
        for (std::size_t i = 0; i < asked.size(); ++i) {
          const bool even = (static_cast<std::uint64_t>(t) + 3 * i) % 2 == 0;
          if (answer[i] != even) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kovra
