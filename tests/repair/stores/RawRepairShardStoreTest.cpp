#include "core/repair/stores/RawRepairShardStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string B3(const std::string& text) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(Bytes(text));
  return hasher.FinalizeHexAndReset();
}

class RawRepairShardStoreTest : public ::testing::Test {
 protected:
  fs::path ShardPath(const std::string& hash) const {
    return dir_ / ".kovra/store/repair/shards" / hash.substr(0, 2) / hash.substr(2, 2) /
           (hash + ".kshard");
  }
  std::string Staging() const { return (dir_ / ".kovra/tmp/repair/rollback/clear-x").string(); }

  TempDir dir_;
  RawRepairShardStore store_{dir_.Str()};
};

TEST_F(RawRepairShardStoreTest, AShardStoredTwiceIsCreatedOnce) {
  const std::string shard(4096, 'p');
  const auto first = store_.StoreShard(Bytes(shard));
  EXPECT_EQ(first, (RawRepairShardStore::StoreResult{B3(shard), 4096, true}));
  EXPECT_EQ(ReadFile(ShardPath(first.ShardHash)), shard);
  const auto modified = fs::last_write_time(ShardPath(first.ShardHash));

  const auto second = store_.StoreShard(Bytes(shard));
  EXPECT_EQ(second, (RawRepairShardStore::StoreResult{B3(shard), 4096, false}));
  EXPECT_EQ(fs::last_write_time(ShardPath(first.ShardHash)), modified);
  EXPECT_EQ(store_.ListShardHashes(), std::vector<std::string>{first.ShardHash});

  const auto empty = store_.StoreShard({});
  EXPECT_EQ(empty, (RawRepairShardStore::StoreResult{B3(""), 0, true}));
  EXPECT_EQ(fs::file_size(ShardPath(empty.ShardHash)), 0u);
}

TEST_F(RawRepairShardStoreTest, ConcurrentWritersOfOneShardCreateItOnce) {
  const std::string shard(65536, 'q');
  std::vector<RawRepairShardStore::StoreResult> results(8);
  {
    std::vector<std::jthread> writers;
    for (auto& result : results) {
      writers.emplace_back(
          [&] { result = RawRepairShardStore(dir_.Str()).StoreShard(Bytes(shard)); });
    }
  }
  int created = 0;
  for (const auto& result : results) {
    created += result.Created ? 1 : 0;
    EXPECT_EQ(result.ShardLength, 65536);
  }
  EXPECT_EQ(created, 1);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / ".kovra/store/repair/shards")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(RawRepairShardStoreTest, ABatchGetsItsNamesOnlyWhenPublishedAndEachShardOnce) {
  const std::string before(100, 'b');
  const std::string fresh(300, 'f');
  store_.StoreShard(Bytes(before));
  std::vector<RawRepairShardStore::StagedShard> batch;
  for (const std::string* shard : {&before, &fresh, &fresh}) {
    batch.push_back(store_.StageShard(Bytes(*shard)));
  }
  // The stored shard needs no temporary; the new one has none of its name yet, twice staged.
  EXPECT_TRUE(batch[0].TemporaryPath.empty());
  EXPECT_EQ(batch[0].ShardLength, 100);
  EXPECT_FALSE(fs::exists(ShardPath(B3(fresh))));
  EXPECT_NE(batch[1].TemporaryPath, batch[2].TemporaryPath);
  EXPECT_EQ(store_.ListShardHashes(), std::vector<std::string>{B3(before)});

  store_.PublishStagedShards(batch);
  std::vector<bool> created;
  for (const auto& staged : batch) {
    created.push_back(staged.Created);
    EXPECT_TRUE(staged.TemporaryPath.empty());
    EXPECT_EQ(staged.ShardHash, staged.ShardLength == 100 ? B3(before) : B3(fresh));
  }
  EXPECT_EQ(created, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(ReadFile(ShardPath(B3(fresh))), fresh);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / ".kovra/store/repair/shards")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 2u);

  // A batch that is given up leaves no file.
  const auto discarded = store_.StageShard(Bytes(std::string(50, 'd')));
  ASSERT_TRUE(fs::exists(discarded.TemporaryPath));
  store_.DiscardStagedShards(std::span(&discarded, 1));
  EXPECT_FALSE(fs::exists(discarded.TemporaryPath));
  EXPECT_FALSE(fs::exists(discarded.Path));
}

TEST_F(RawRepairShardStoreTest, LoadsMeasuresAndRefusesMalformedHashes) {
  const auto stored = store_.StoreShard(Bytes("parity bytes"));
  EXPECT_EQ(store_.LoadShard(stored.ShardHash), Bytes("parity bytes"));
  EXPECT_EQ(store_.GetShardLength(stored.ShardHash), 12);
  EXPECT_TRUE(store_.ShardExists(stored.ShardHash));
  const std::string absent(64, 'B');
  EXPECT_FALSE(store_.ShardExists(absent));
  EXPECT_THROW(store_.LoadShard(absent), FileNotFoundError);
  EXPECT_THROW(store_.GetShardLength(absent), FileNotFoundError);

  struct Row {
    std::string hash;
    std::string message;
  };
  for (const Row& row : {
           Row{"", "Repair shard hash must not be null or whitespace."},
           Row{"   ", "Repair shard hash must not be null or whitespace."},
           Row{"ABC", "Invalid repair shard hash."},
           Row{std::string(63, 'A'), "Invalid repair shard hash."},
           Row{"../../../" + std::string(55, 'A'), "Invalid repair shard hash."},
           Row{std::string(63, 'A') + "Z", "Invalid repair shard hash."},
       }) {
    EXPECT_FALSE(store_.ShardExists(row.hash)) << row.hash;
    for (const auto& call : {std::function<void()>([&] { store_.LoadShard(row.hash); }),
                             std::function<void()>([&] { store_.GetShardLength(row.hash); })}) {
      try {
        call();
        ADD_FAILURE() << row.hash;
      } catch (const ArgumentError& e) {
        EXPECT_EQ(e.what(), row.message);
        EXPECT_EQ(e.ParamName(), "shardHash");
      }
    }
    EXPECT_FALSE(store_.StageDeleteShard(row.hash, Staging())) << row.hash;
  }
}

TEST_F(RawRepairShardStoreTest, StagesRestoresAndPurges) {
  const auto stored = store_.StoreShard(Bytes("shard one"));
  EXPECT_FALSE(store_.StageDeleteShard(std::string(64, 'C'), Staging()));
  EXPECT_THROW(store_.StageDeleteShard(stored.ShardHash, " "), ArgumentError);

  const auto staged = store_.StageDeleteShard(stored.ShardHash, Staging());
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->OriginalPath, ShardPath(stored.ShardHash).string());
  const fs::path stagedPath = staged->StagedPath;
  EXPECT_EQ(stagedPath.parent_path(), fs::path(Staging()) / stored.ShardHash.substr(0, 2));
  EXPECT_TRUE(stagedPath.filename().string().starts_with(stored.ShardHash + "."));
  EXPECT_EQ(stagedPath.extension(), ".kshard");
  EXPECT_EQ(ReadFile(stagedPath), "shard one");
  EXPECT_FALSE(store_.ShardExists(stored.ShardHash));
  EXPECT_TRUE(store_.ListShardHashes().empty());

  store_.RestoreStagedShard(*staged);
  EXPECT_EQ(ReadFile(ShardPath(stored.ShardHash)), "shard one");
  EXPECT_FALSE(fs::exists(stagedPath));
  store_.RestoreStagedShard(*staged);  // the staged file is gone: nothing to do

  // Stored again while staged: the restore drops the staged copy and keeps the stored file.
  const auto again = store_.StageDeleteShard(stored.ShardHash, Staging());
  ASSERT_TRUE(again);
  EXPECT_TRUE(store_.StoreShard(Bytes("shard one")).Created);
  store_.RestoreStagedShard(*again);
  EXPECT_FALSE(fs::exists(again->StagedPath));
  EXPECT_TRUE(store_.ShardExists(stored.ShardHash));

  const auto purged = store_.StageDeleteShard(stored.ShardHash, Staging());
  ASSERT_TRUE(purged);
  store_.PurgeStagedShard(*purged);
  store_.PurgeStagedShard(*purged);
  EXPECT_FALSE(fs::exists(purged->StagedPath));
  EXPECT_FALSE(store_.ShardExists(stored.ShardHash));
}

// kovra never makes a link in its folders: a staging folder or a shard's folder that is one is
// damage, and no shard is moved through it.
TEST_F(RawRepairShardStoreTest, LinkedStagingOrShardFoldersAreDamageAndNothingMovesThroughThem) {
  const auto stored = store_.StoreShard(Bytes("shard one"));
  const TempDir outside;
  fs::create_directories(dir_ / ".kovra/tmp");
  fs::create_directory_symlink(outside.Path(), dir_ / ".kovra/tmp/repair");
  EXPECT_THROW(store_.StageDeleteShard(stored.ShardHash, Staging()), InvalidDataError);
  EXPECT_EQ(ReadFile(ShardPath(stored.ShardHash)), "shard one");
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  fs::remove(dir_ / ".kovra/tmp/repair");

  const auto staged = store_.StageDeleteShard(stored.ShardHash, Staging());
  ASSERT_TRUE(staged);
  const fs::path fanOut = ShardPath(stored.ShardHash).parent_path();
  fs::remove(fanOut);
  fs::create_directory_symlink(outside.Path(), fanOut);
  EXPECT_THROW(store_.RestoreStagedShard(*staged), InvalidDataError);
  EXPECT_TRUE(fs::exists(staged->StagedPath));
  EXPECT_TRUE(fs::is_empty(outside.Path()));
}

TEST_F(RawRepairShardStoreTest, ListsOnlyShardFilesInOrder) {
  EXPECT_TRUE(store_.ListShardHashes().empty());
  std::vector<std::string> hashes;
  for (const std::string text : {"one", "two", "three", "four"}) {
    hashes.push_back(store_.StoreShard(Bytes(text)).ShardHash);
  }
  std::sort(hashes.begin(), hashes.end());
  const fs::path folder = ShardPath(hashes[0]).parent_path();
  WriteFile(folder / (hashes[0] + ".kshard.tmp_0123456789abcdef0123456789abcdef"), "partial");
  WriteFile(folder / "notes.kshard", "not a shard name");
  WriteFile(folder / (std::string(64, 'D') + ".txt"), "another kind of file");
  fs::create_directories(dir_ / "outside");
  WriteFile(dir_ / "outside" / (std::string(64, 'E') + ".kshard"), "outside the store");
  fs::create_directory_symlink(dir_ / "outside", folder / "EE");
  EXPECT_EQ(store_.ListShardHashes(), hashes);
}

}  // namespace
}  // namespace kovra
