#include "core/repair/stores/CompressedCasObjectStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SnapshotWorkspace;
using test::WriteFile;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::string> TemporaryFilesIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp_") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// A repository saved by the real program, with the id and raw length of each of its chunks.
class CompressedCasObjectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(workspace_ / "notes.txt", "a few words of text\n");
    std::string large;
    for (int i = 0; i < 20000; ++i) large += std::to_string(i * 7919 % 10007) + ",";
    WriteFile(workspace_ / "data/numbers.csv", large);
    workspace_.Save();
    std::istringstream rows(
        workspace_.Sql("SELECT DISTINCT chunk_id || ' ' || chunk_len FROM content_chunks "
                       "ORDER BY chunk_len;"));
    std::string id;
    std::int32_t length = 0;
    while (rows >> id >> length) chunks_.push_back({id, length});
    ASSERT_GE(chunks_.size(), 2u);
  }

  struct Chunk {
    std::string id;
    std::int32_t rawLength;
  };

  std::string Root() const { return workspace_.Root().string(); }
  fs::path BackupRoot() const { return workspace_.Root() / ".kovra/tmp/repair-run/run1/backup"; }

  SnapshotWorkspace workspace_;
  std::vector<Chunk> chunks_;
};

TEST_F(CompressedCasObjectStoreTest, LoadsAndMeasuresChunkFilesAsStored) {
  CompressedCasObjectStore store(Root());
  for (const Chunk& chunk : chunks_) {
    const std::string path = store.GetChunkPath(chunk.id);
    EXPECT_EQ(path, (workspace_.Root() / ".kovra/store/cas" / chunk.id.substr(0, 2) /
                     chunk.id.substr(2, 2) / (chunk.id + ".zst"))
                        .string());
    const auto bytes = store.LoadCompressedObject(chunk.id);
    EXPECT_EQ(Text(bytes), ReadFile(path));
    EXPECT_EQ(store.GetCompressedObjectLength(chunk.id), static_cast<std::int64_t>(bytes.size()));
    EXPECT_NO_THROW(store.ValidateCompressedObject(chunk.id, bytes, chunk.rawLength));
  }
  const std::string absent(64, 'A');
  EXPECT_THROW(store.LoadCompressedObject(absent), FileNotFoundError);
  EXPECT_THROW(store.GetCompressedObjectLength(absent), FileNotFoundError);
}

// Loading into a kept buffer: the file's bytes at the front whatever the buffer held or how
// large it was, and a buffer that never shrinks.
TEST_F(CompressedCasObjectStoreTest, LoadsIntoAKeptBufferWhateverItHeldBefore) {
  CompressedCasObjectStore store(Root());
  const Chunk& small = chunks_.front();
  const std::string bytes = ReadFile(store.GetChunkPath(small.id));
  struct Case {
    std::string label;
    std::vector<std::uint8_t> buffer;
  };
  for (Case c : std::vector<Case>{
           {"empty", {}},
           {"shorter", std::vector<std::uint8_t>(bytes.size() / 2, 0xEE)},
           {"longer", std::vector<std::uint8_t>(bytes.size() + 5000, 0xEE)},
       }) {
    const std::size_t before = c.buffer.size();
    const std::size_t length = store.LoadCompressedObjectInto(small.id, c.buffer);
    ASSERT_EQ(length, bytes.size()) << c.label;
    EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.begin() + static_cast<long>(length)), bytes)
        << c.label;
    EXPECT_EQ(c.buffer.size(), std::max(before, bytes.size())) << c.label;
  }
  std::vector<std::uint8_t> buffer;
  EXPECT_THROW(store.LoadCompressedObjectInto(std::string(64, 'A'), buffer), FileNotFoundError);
  EXPECT_THROW(store.LoadCompressedObjectInto("", buffer), ArgumentError);
}

TEST_F(CompressedCasObjectStoreTest, OnlyHexadecimalIdsOfSixtyFourDigitsBecomePaths) {
  CompressedCasObjectStore store(Root());
  for (const std::string& id :
       {std::string("ABCD"), std::string(63, 'A'), std::string(65, 'A'),
        "../../" + std::string(58, 'A'), std::string(62, 'A') + "/x", std::string(63, 'A') + "G"}) {
    EXPECT_FALSE(store.TryGetChunkPath(id)) << id;
    try {
      store.LoadCompressedObject(id);
      ADD_FAILURE() << id;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "Invalid chunk id.") << id;
      EXPECT_EQ(e.ParamName(), "chunkId");
    }
    EXPECT_THROW(store.GetCompressedObjectLength(id), ArgumentError) << id;
  }
  EXPECT_THROW(store.LoadCompressedObject("  "), ArgumentError);
  EXPECT_THROW(CompressedCasObjectStore(" "), ArgumentError);
}

TEST_F(CompressedCasObjectStoreTest, ValidationNamesWhatIsWrong) {
  CompressedCasObjectStore store(Root());
  const Chunk& chunk = chunks_.back();
  const Chunk& other = chunks_.front();
  const auto bytes = store.LoadCompressedObject(chunk.id);
  const std::string lower = AsciiText::ToLower(chunk.id);
  struct Row {
    std::string id;
    std::vector<std::uint8_t> bytes;
    std::int32_t rawLength;
    std::string message;
  };
  // Chunk ids compare ignoring letter case.
  store.ValidateCompressedObject(lower, bytes, chunk.rawLength);
  const std::vector<Row> rows = {
      {chunk.id, bytes, chunk.rawLength + 1,
       "compressed CAS object raw length mismatch. expected=" +
           std::to_string(chunk.rawLength + 1) + ", actual=" + std::to_string(chunk.rawLength)},
      {chunk.id, bytes, chunk.rawLength - 1,
       "compressed CAS object raw length mismatch. expected=" +
           std::to_string(chunk.rawLength - 1) + ", actual=" + std::to_string(chunk.rawLength)},
      {other.id, bytes, chunk.rawLength,
       "compressed CAS object chunk id mismatch. expected=" + other.id + ", computed=" + chunk.id},
  };
  for (const Row& row : rows) {
    try {
      store.ValidateCompressedObject(row.id, row.bytes, row.rawLength);
      ADD_FAILURE() << row.message;
    } catch (const InvalidOperationError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
  EXPECT_THROW(store.ValidateCompressedObject(chunk.id, Bytes("not a frame"), chunk.rawLength),
               InvalidDataError);
  EXPECT_THROW(store.ValidateCompressedObject(chunk.id, bytes, -1), ArgumentOutOfRangeError);
  EXPECT_THROW(store.ValidateCompressedObject("", bytes, chunk.rawLength), ArgumentError);
}

TEST_F(CompressedCasObjectStoreTest, ReplacesADamagedFileKeepsItAsBackupAndRestoresIt) {
  CompressedCasObjectStore store(Root());
  const Chunk& chunk = chunks_.back();
  const auto good = store.LoadCompressedObject(chunk.id);
  const fs::path object = store.GetChunkPath(chunk.id);
  WriteFile(object, "damaged bytes");
  EXPECT_EQ(workspace_.Kovra({"validate", "@0"}).exitCode, 6);
  WriteFile(BackupRoot() / (chunk.id + ".zst"), "stale backup of an earlier attempt");

  const auto backup = store.RepairCompressedObjectWithBackup(chunk.id, good, chunk.rawLength,
                                                             BackupRoot().string());
  EXPECT_EQ(backup,
            (RepairCompressedObjectBackup{chunk.id, object.string(),
                                          (BackupRoot() / (chunk.id + ".zst")).string(), true}));
  EXPECT_EQ(ReadFile(object), Text(good));
  EXPECT_EQ(ReadFile(backup.BackupPath), "damaged bytes");
  EXPECT_TRUE(TemporaryFilesIn(object.parent_path()).empty());
  const auto validated = workspace_.Kovra({"validate", "@0"});
  EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;

  store.RestoreCompressedObjectBackup(backup);
  EXPECT_EQ(ReadFile(object), "damaged bytes");
  EXPECT_FALSE(fs::exists(backup.BackupPath));
  try {
    store.RestoreCompressedObjectBackup(backup);
    ADD_FAILURE() << "a second restore found its backup";
  } catch (const FileNotFoundError& e) {
    EXPECT_TRUE(AsciiText::StartsWith(e.what(), "Normal CAS backup not found.")) << e.what();
  }
}

TEST_F(CompressedCasObjectStoreTest, ReplacingAMissingFileMakesNoBackupAndRestoreRemovesIt) {
  CompressedCasObjectStore store(Root());
  const Chunk& chunk = chunks_.front();
  const auto good = store.LoadCompressedObject(chunk.id);
  const fs::path object = store.GetChunkPath(chunk.id);
  fs::remove(object);

  const auto backup = store.RepairCompressedObjectWithBackup(chunk.id, good, chunk.rawLength,
                                                             BackupRoot().string());
  EXPECT_FALSE(backup.HadExistingObject);
  EXPECT_EQ(ReadFile(object), Text(good));
  EXPECT_FALSE(fs::exists(backup.BackupPath));
  store.RestoreCompressedObjectBackup(backup);
  EXPECT_FALSE(fs::exists(object));
}

TEST_F(CompressedCasObjectStoreTest, BytesThatFailValidationNeverReachTheStore) {
  CompressedCasObjectStore store(Root());
  const Chunk& chunk = chunks_.back();
  const fs::path object = store.GetChunkPath(chunk.id);
  const std::string before = ReadFile(object);
  const auto wrong = store.LoadCompressedObject(chunks_.front().id);
  EXPECT_THROW(store.RepairCompressedObjectWithBackup(chunk.id, wrong, chunk.rawLength,
                                                      BackupRoot().string()),
               InvalidOperationError);
  EXPECT_THROW(
      store.RepairCompressedObjectWithBackup(chunk.id, Bytes(before), chunk.rawLength, "  "),
      ArgumentError);
  EXPECT_EQ(ReadFile(object), before);
  EXPECT_FALSE(fs::exists(BackupRoot()));
}

// A file appears at the chunk's name between the backup move and the final move.
class RacedStore : public CompressedCasObjectStore {
 public:
  using CompressedCasObjectStore::CompressedCasObjectStore;

 protected:
  void MoveIntoPlace(const std::string& temporaryPath, const std::string& objectPath) override {
    WriteFile(objectPath, "written by someone else");
    CompressedCasObjectStore::MoveIntoPlace(temporaryPath, objectPath);
  }
};

TEST_F(CompressedCasObjectStoreTest, AFailedFinalMovePutsTheOldFileBack) {
  RacedStore store(Root());
  const Chunk& chunk = chunks_.back();
  const auto good = store.LoadCompressedObject(chunk.id);
  const fs::path object = store.GetChunkPath(chunk.id);
  WriteFile(object, "damaged bytes");

  EXPECT_THROW(store.RepairCompressedObjectWithBackup(chunk.id, good, chunk.rawLength,
                                                      BackupRoot().string()),
               IoError);
  EXPECT_EQ(ReadFile(object), "damaged bytes");
  EXPECT_FALSE(fs::exists(BackupRoot() / (chunk.id + ".zst")));
  EXPECT_TRUE(TemporaryFilesIn(object.parent_path()).empty());
}

}  // namespace
}  // namespace kovra
