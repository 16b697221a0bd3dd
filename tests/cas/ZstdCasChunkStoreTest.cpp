#include "core/cas/ZstdCasChunkStore.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/cas/FileSystemCasChunkPresence.h"
#include "core/cas/ZstdFrames.h"
#include "core/common/AsciiText.h"
#include "core/common/ByteBuffer.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::RandomByteVector;

// Long enough that no flush starts by time while a test runs.
constexpr std::chrono::hours kNoFlushByTime{24};

const std::string kEmptyId = "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262";

// Files whose name contains `part`; ".zst" means chunk files, whose names end with it.
std::vector<fs::path> FilesUnder(const fs::path& root, const std::string& part) {
  std::vector<fs::path> found;
  if (!fs::exists(root)) return found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = item.path().filename().string();
    const bool match = part == ".zst" ? name.ends_with(part) : name.find(part) != std::string::npos;
    if (item.is_regular_file() && match) {
      found.push_back(item.path());
    }
  }
  return found;
}

// The independent check of a chunk file: the zstd program decompresses it, b3sum hashes it.
std::string DecompressedHashByTools(const fs::path& file) {
  const auto run = test::RunProcess(
      {"/bin/sh", "-c", "zstd -dc -q \"$0\" | b3sum --no-names", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return AsciiText::ToUpper(AsciiText::Trim(run.out));
}

TEST(ZstdCasChunkStoreTest, StoredChunksAreZstdFramesNamedByTheHashOfTheirBytes) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  for (const std::size_t group : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(group);
    fs::remove_all(root);
    ZstdCasChunkStore store(root.string() + "/", 4, group);
    std::vector<std::string> ids;
    for (const std::size_t size : {0u, 1u, 100000u, 8388608u}) {
      const Bytes bytes = RandomByteVector(size, static_cast<unsigned>(size));
      const auto result = store.StoreChunk(bytes);
      EXPECT_TRUE(result.Created);
      EXPECT_EQ(result.Ref.Offset, 0);
      EXPECT_EQ(result.Ref.Length, static_cast<std::int32_t>(size));
      EXPECT_EQ(store.LoadChunk(result.Ref.ChunkId), bytes);
      ids.push_back(result.Ref.ChunkId);
    }
    EXPECT_EQ(ids[0], kEmptyId);
    store.PublishPending();
    store.SyncNewDirectories();
    EXPECT_EQ(store.PendingCount(), 0u);
    for (const std::string& id : ids) {
      const fs::path file = store.GetChunkPath(id);
      EXPECT_EQ(file, root / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst"));
      EXPECT_EQ(DecompressedHashByTools(file), id);
    }
    EXPECT_TRUE(FilesUnder(root, ".tmp").empty());
  }
}

TEST(ZstdCasChunkStoreTest, StoringTwiceKeepsTheFirstFileAndOnlyRepairReplacesADamagedOne) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 0);
  const Bytes bytes = RandomByteVector(5000, 1);
  const auto first = store.StoreChunk(bytes);
  const std::string path = store.GetChunkPath(first.Ref.ChunkId);
  test::WriteFile(path, "damaged");
  const auto second = store.StoreChunk(bytes);
  EXPECT_FALSE(second.Created);
  EXPECT_EQ(second.Ref, first.Ref);
  EXPECT_EQ(test::ReadFile(path), "damaged");
  EXPECT_THROW(store.LoadChunk(first.Ref.ChunkId), InvalidDataError);

  try {
    store.RepairChunk(AsciiText::ToLower(first.Ref.ChunkId), bytes);
    FAIL() << "a lower-case id was accepted";
  } catch (const InvalidOperationError& error) {
    EXPECT_EQ(std::string(error.what()),
              "RepairChunkAsync: chunkId mismatch. expected=" +
                  AsciiText::ToLower(first.Ref.ChunkId) + ", computed=" + first.Ref.ChunkId);
  }
  store.RepairChunk(first.Ref.ChunkId, bytes);
  EXPECT_EQ(store.LoadChunk(first.Ref.ChunkId), bytes);
  Bytes hashed;
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  store.AppendChunkToHasher(first.Ref.ChunkId, hasher);
  EXPECT_EQ(hasher.FinalizeHexAndReset(), first.Ref.ChunkId);
  EXPECT_TRUE(FilesUnder(dir.Path(), ".tmp").empty());
}

TEST(ZstdCasChunkStoreTest, RemovingAChunkFileNeverReachesThroughALinkedFanOutFolder) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 0);
  const std::string kept = store.StoreChunk(RandomByteVector(3000, 7)).Ref.ChunkId;
  const std::string removed = store.StoreChunk(RandomByteVector(3000, 8)).Ref.ChunkId;
  store.RemoveChunkFileQuietly(removed);
  EXPECT_FALSE(fs::exists(store.GetChunkPath(removed)));
  EXPECT_TRUE(fs::exists(store.GetChunkPath(kept)));

  // A fan-out folder swapped for a link to a folder outside the store that holds a file of the
  // chunk file's name: the outside file stays.
  const fs::path keptPath = store.GetChunkPath(kept);
  const fs::path second = keptPath.parent_path();
  test::WriteFile(dir / "outside" / keptPath.filename().string(), "not the store's");
  fs::remove_all(second);
  fs::create_directory_symlink(dir / "outside", second);
  store.RemoveChunkFileQuietly(kept);
  EXPECT_EQ(test::ReadFile(dir / "outside" / keptPath.filename().string()), "not the store's");

  for (const char* bad : {"", "   ", "../x", "AB/CD"}) store.RemoveChunkFileQuietly(bad);
}

// Bytes whose chunk id begins with `prefix`, found by trying numbered texts.
Bytes BytesWithIdPrefix(std::string_view prefix, unsigned seed) {
  for (unsigned i = 0;; ++i) {
    const std::string text = fmt::format("chunk {} {}", seed, i);
    Bytes bytes(text.begin(), text.end());
    Blake3HashCalculator::Blake3IncrementalHasher hasher;
    hasher.Append(bytes);
    if (hasher.FinalizeHexAndReset().starts_with(prefix)) return bytes;
  }
}

// A store keeps the fan-out folders it opened. A folder that is moved aside while the store lives
// and replaced by a link to a folder outside (as a save might meet it halfway) is never written
// through: the store writes on in the folder it opened, or fails; a store opened afterwards finds
// the link and calls it damage.
TEST(ZstdCasChunkStoreTest, ALinkSwappedInForAKeptFanOutFolderIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::size_t prefixLength;  // 2: the first-level folder is swapped; 4: the second-level one
    std::size_t flushGroup;
  };
  for (const Case& c : {Case{"first level, flushed one by one", 2, 1},
                        Case{"first level, flushed in groups", 2, 8},
                        Case{"second level, flushed one by one", 4, 1},
                        Case{"second level, flushed in groups", 4, 8}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir / "cas";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    ZstdCasChunkStore store(root.string(), 1, c.flushGroup, kNoFlushByTime);
    const Bytes before = RandomByteVector(3000, 11);
    const std::string first = store.StoreChunk(before).Ref.ChunkId;
    store.PublishPending();
    const std::string prefix = first.substr(0, c.prefixLength);
    const fs::path folder = c.prefixLength == 2 ? root / first.substr(0, 2)
                                                : root / first.substr(0, 2) / first.substr(2, 2);
    fs::rename(folder, folder.string() + ".moved");
    fs::create_directory_symlink(outside, folder);

    const Bytes after = BytesWithIdPrefix(prefix, 12);
    try {
      store.StoreChunk(after);
      store.PublishPending();
    } catch (const std::exception&) {
      // Failing is allowed; writing through the link is not.
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(folder));

    ZstdCasChunkStore later(root.string(), 1);
    EXPECT_THROW(later.StoreChunk(BytesWithIdPrefix(prefix, 13)), InvalidDataError);
    EXPECT_THROW(later.LoadChunk(first), InvalidDataError);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// A save stages its chunks and publishes them later; a link swapped in for their folder between
// the two steps is never written through: the staged file is moved within the folder it was
// written in, or the publication fails, and nothing lands in the link's target.
TEST(ZstdCasChunkStoreTest, ALinkSwappedInBetweenStagingAndPublishingIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::size_t prefixLength;  // 2: the first-level folder is swapped; 4: the second-level one
    bool swapInSecondChunk;    // a second chunk of the same folder is staged after the swap
  };
  for (const Case& c : {Case{"first level", 2, false}, Case{"second level", 4, false},
                        Case{"first level, one more chunk staged after", 2, true},
                        Case{"second level, one more chunk staged after", 4, true}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir / "cas";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    ZstdCasChunkStore store(root.string(), 1, 8, kNoFlushByTime);
    const std::string first = store.StoreChunk(RandomByteVector(3000, 21)).Ref.ChunkId;
    ASSERT_TRUE(FilesUnder(root, ".zst").empty()) << "the chunk should still be staged";
    const std::string prefix = first.substr(0, c.prefixLength);
    const fs::path folder = c.prefixLength == 2 ? root / first.substr(0, 2)
                                                : root / first.substr(0, 2) / first.substr(2, 2);
    const fs::path moved = folder.string() + ".moved";
    fs::rename(folder, moved);
    fs::create_directory_symlink(outside, folder);

    try {
      if (c.swapInSecondChunk) store.StoreChunk(BytesWithIdPrefix(prefix, 22));
      store.PublishPending();
    } catch (const std::exception&) {
      // Failing is allowed; writing through the link is not.
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(folder));
    // What was published went into the folder the chunk was staged in, wherever it was moved.
    for (const fs::path& file : FilesUnder(root, ".zst")) {
      EXPECT_EQ(file.string().rfind(moved.string(), 0), 0u) << file;
    }
  }
}

// A garbage collection deletes chunk files and removes the fan-out folders it emptied while a
// store that kept them open may live on in the process. The store never writes into a removed
// folder (nothing would find the chunk there): it makes the folder again and stores the chunk
// under its path, and it finds a chunk that another store put into the folder made anew.
TEST(ZstdCasChunkStoreTest, AKeptFanOutFolderRemovedByACollectionIsMadeAgain) {
  struct Case {
    const char* what;
    bool firstLevelToo;         // both fan-out folders are removed, not only the second
    bool anotherStoreRefills;   // another store stores the removed chunk before this one acts
    std::size_t flushGroup;
  };
  for (const Case& c : {Case{"second level, stored again here", false, false, 1},
                        Case{"both levels, stored again here", true, false, 8},
                        Case{"second level, refilled by another store", false, true, 8},
                        Case{"both levels, refilled by another store", true, true, 1}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir / "cas";
    ZstdCasChunkStore store(root.string(), 1, c.flushGroup, kNoFlushByTime);
    const Bytes removed = RandomByteVector(3000, 41);
    const std::string first = store.StoreChunk(removed).Ref.ChunkId;
    store.PublishPending();
    const fs::path level1 = root / first.substr(0, 2);
    const fs::path level2 = level1 / first.substr(2, 2);
    ASSERT_TRUE(fs::remove(store.GetChunkPath(first)));
    ASSERT_TRUE(fs::remove(level2));
    if (c.firstLevelToo) {
      ASSERT_TRUE(fs::remove(level1));
    }

    if (c.anotherStoreRefills) {
      ZstdCasChunkStore other(root.string(), 1);
      EXPECT_TRUE(other.StoreChunk(removed).Created);
      EXPECT_EQ(store.LoadChunk(first), removed);
    }
    const Bytes next = BytesWithIdPrefix(first.substr(0, 4), 42);
    const auto stored = store.StoreChunk(next);
    EXPECT_TRUE(stored.Created);
    store.PublishPending();
    EXPECT_TRUE(fs::is_regular_file(store.GetChunkPath(stored.Ref.ChunkId)));
    const auto again = store.StoreChunk(removed);
    store.PublishPending();
    EXPECT_EQ(again.Created, !c.anotherStoreRefills);

    ZstdCasChunkStore later(root.string(), 1);
    EXPECT_EQ(later.LoadChunk(stored.Ref.ChunkId), next);
    EXPECT_EQ(later.LoadChunk(first), removed);
  }
}

TEST(ZstdCasChunkStoreTest, AChunkFileHoldingAnotherChunkIsDamageNamedByTheId) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 4);
  const std::string a = store.StoreChunk(RandomByteVector(5000, 1)).Ref.ChunkId;
  const std::string b = store.StoreChunk(RandomByteVector(6000, 2)).Ref.ChunkId;
  fs::copy_file(store.GetChunkPath(b), store.GetChunkPath(a),
                fs::copy_options::overwrite_existing);
  const std::string message = "Chunk " + a + " is damaged: the bytes of its file '" +
                              store.GetChunkPath(a) + "' hash to " + b + ".";
  try {
    store.LoadChunk(a);
    ADD_FAILURE() << "loaded";
  } catch (const InvalidDataError& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
  // Hashing for validation takes the bytes as they are: the content hash tells the swap.
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  store.AppendChunkToHasher(a, hasher);
  EXPECT_EQ(hasher.FinalizeHexAndReset(), b);
  test::WriteFile(store.GetChunkPath(a), "damaged");
  try {
    store.LoadChunk(a);
    ADD_FAILURE() << "loaded";
  } catch (const InvalidDataError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Chunk " + a + " is damaged: Chunk file '", 0), 0u)
        << error.what();
  }
}

// One buffer serves chunks of every size in turn: each load yields exactly its chunk's bytes,
// whatever a larger chunk before it left in the buffer, and a damaged chunk fails the same way.
TEST(ZstdCasChunkStoreTest, ABufferReusedForChunksOfEverySizeYieldsEachChunkExactly) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 4);
  const std::vector<Bytes> chunks = {RandomByteVector(3 << 20, 1), RandomByteVector(10, 2), Bytes(),
                                     RandomByteVector(70000, 3), RandomByteVector(1 << 20, 4)};
  std::vector<std::string> ids;
  for (const Bytes& chunk : chunks) ids.push_back(store.StoreChunk(chunk).Ref.ChunkId);
  ByteBuffer buffer;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto loaded = store.LoadChunkInto(ids[i], buffer);
      EXPECT_EQ(Bytes(loaded.begin(), loaded.end()), chunks[i]) << i;
      Blake3HashCalculator::Blake3IncrementalHasher hasher;
      store.AppendChunkToHasher(ids[i], hasher);
      EXPECT_EQ(hasher.FinalizeHexAndReset(), ids[i]) << i;
    }
  }
  EXPECT_GE(buffer.size(), chunks[0].size());
  fs::copy_file(store.GetChunkPath(ids[1]), store.GetChunkPath(ids[3]),
                fs::copy_options::overwrite_existing);
  EXPECT_THROW(store.LoadChunkInto(ids[3], buffer), InvalidDataError);
}

TEST(ZstdCasChunkStoreTest, BadIdsAndArguments) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 4);
  EXPECT_THROW(store.LoadChunk("AB12" + std::string(60, '0')), FileNotFoundError);
  for (const std::string id : {"", "  "}) {
    try {
      store.LoadChunk(id);
      ADD_FAILURE() << "blank id accepted";
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(), "Chunk id must not be null or whitespace.");
      EXPECT_EQ(error.ParamName(), "chunkId");
    }
    EXPECT_THROW(store.RepairChunk(id, Bytes{}), ArgumentError);
  }
  for (const std::string id : {"../../../etc/passwd", "AB/CD", ".."}) {
    EXPECT_THROW(store.LoadChunk(id), ArgumentError) << id;
  }
  EXPECT_EQ(store.GetChunkPath("ABC"), (dir / "cas" / "ABC.zst").string());
  EXPECT_THROW(ZstdCasChunkStore(" ", 4), ArgumentNullError);
  try {
    ZstdCasChunkStore((dir / "cas").string(), -1);
    FAIL() << "negative level accepted";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_STREQ(error.what(), "compressionLevel must be >= 0.");
  }
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(store.StoreChunk(Bytes{1}, source.get_token()), OperationCanceledError);
  EXPECT_FALSE(fs::exists(dir / "cas"));
}

TEST(ZstdCasChunkStoreTest, SizesInAChunkFileAreNeverTrusted) {
  test::TempDir dir;
  ZstdCasChunkStore store((dir / "cas").string(), 4);
  const std::string id = "AB12" + std::string(60, '0');
  const std::string path = store.GetChunkPath(id);
  const Bytes tooLarge = ZstdFrames::Compress(Bytes(8388609, 0), 1);
  test::WriteFile(path, std::string(tooLarge.begin(), tooLarge.end()));
  EXPECT_THROW(store.LoadChunk(id), InvalidDataError);
  Bytes cut = ZstdFrames::Compress(RandomByteVector(70000, 2), 4);
  cut.resize(cut.size() / 2);
  test::WriteFile(path, std::string(cut.begin(), cut.end()));
  EXPECT_THROW(store.LoadChunk(id), InvalidDataError);
}

TEST(ZstdCasChunkStoreTest, SixteenThreadsStoringTheSameBytesMakeOneFileAndOneCreated) {
  test::TempDir dir;
  const Bytes bytes = RandomByteVector(300000, 9);
  for (const std::size_t group : {std::size_t{1}, std::size_t{256}}) {
    SCOPED_TRACE(group);
    const fs::path root = dir / fmt::format("cas{}", group);
    ZstdCasChunkStore store(root.string(), 4, group);
    std::atomic<int> created{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        if (store.StoreChunk(bytes).Created) ++created;
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    store.PublishPending();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(FilesUnder(root, ".zst").size(), 1u);
    EXPECT_TRUE(FilesUnder(root, ".tmp").empty());
  }
}

TEST(ZstdCasChunkStoreTest, StagedChunksGetTheirNamesOnlyWhenTheirGroupIsPublished) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  std::vector<Bytes> chunks;
  for (unsigned i = 0; i < 10; ++i) chunks.push_back(RandomByteVector(1000 + i, i));
  std::vector<std::string> ids;
  {
    ZstdCasChunkStore store(root.string(), 4, 1000, kNoFlushByTime);
    for (const Bytes& bytes : chunks) ids.push_back(store.StoreChunk(bytes).Ref.ChunkId);
    // Below the group size and the delay: all ten wait, staged beside their targets.
    EXPECT_EQ(store.PendingCount(), 10u);
    EXPECT_TRUE(FilesUnder(root, ".zst").empty());
    EXPECT_EQ(FilesUnder(root, ".tmp_").size(), 10u);
    EXPECT_FALSE(store.StoreChunk(chunks[9]).Created);
    EXPECT_EQ(store.LoadChunk(ids[9]), chunks[9]);
    FileSystemCasChunkPresence presence(root.string(), 0);
    EXPECT_FALSE(presence.Exists(ids[9]));
    store.PublishPending();
    EXPECT_EQ(store.PendingCount(), 0u);
    store.SyncNewDirectories();
    EXPECT_TRUE(presence.Exists(ids[9]));
    EXPECT_EQ(FilesUnder(root, ".zst").size(), 10u);
    EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());

    EXPECT_TRUE(store.StoreChunk(RandomByteVector(50, 77)).Created);
    EXPECT_EQ(FilesUnder(root, ".tmp_").size(), 1u);
  }
  // Never published: the destructor removed the staged file.
  EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());
  EXPECT_EQ(FilesUnder(root, ".zst").size(), 10u);
}

TEST(ZstdCasChunkStoreTest, ManyThreadsStoringManyChunksAreAllPublishedInGroups) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  ZstdCasChunkStore store(root.string(), 1, 16, std::chrono::milliseconds(1));
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> ids(8);
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 100; ++i) {
        const auto stored = store.StoreChunk(RandomByteVector(200, t * 1000 + i));
        EXPECT_TRUE(stored.Created);
        ids[t].push_back(stored.Ref.ChunkId);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  store.PublishPending();
  store.SyncNewDirectories();
  EXPECT_EQ(store.PendingCount(), 0u);
  EXPECT_EQ(FilesUnder(root, ".zst").size(), 800u);
  EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());
  for (unsigned t = 0; t < 8; ++t) {
    for (unsigned i = 0; i < 100; i += 33) {
      EXPECT_EQ(DecompressedHashByTools(store.GetChunkPath(ids[t][i])), ids[t][i]);
    }
  }
}

// Threads storing the same chunks while small groups are flushed and renamed beside them: each
// chunk is seen as staged or under its final name by every later store, at every moment of its
// group's flush, so exactly one store creates it.
TEST(ZstdCasChunkStoreTest, EveryChunkIsCreatedOnceWhileItsGroupsAreFlushed) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  constexpr unsigned kChunks = 300;
  std::vector<Bytes> chunks;
  for (unsigned i = 0; i < kChunks; ++i) chunks.push_back(RandomByteVector(100, 5000 + i));
  ZstdCasChunkStore store(root.string(), 1, 4, std::chrono::milliseconds(1));
  std::atomic<unsigned> created{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned> order(kChunks);
      for (unsigned i = 0; i < kChunks; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (const unsigned i : order) {
        if (store.StoreChunk(chunks[i]).Created) ++created;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  store.PublishPending();
  EXPECT_EQ(created.load(), kChunks);
  EXPECT_EQ(store.PendingCount(), 0u);
  EXPECT_EQ(FilesUnder(root, ".zst").size(), kChunks);
  EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());
}

TEST(ZstdCasChunkStoreTest, AFailedPublishFailsEveryLaterStoreAndPublish) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  ZstdCasChunkStore store(root.string(), 4, 8, kNoFlushByTime);
  const auto staged = store.StoreChunk(RandomByteVector(100, 1));
  for (const auto& temp : FilesUnder(root, ".tmp_")) fs::remove(temp);
  EXPECT_THROW(store.PublishPending(), IoError);
  EXPECT_FALSE(fs::exists(store.GetChunkPath(staged.Ref.ChunkId)));
  EXPECT_THROW(store.StoreChunk(RandomByteVector(100, 2)), IoError);
  EXPECT_THROW(store.PublishPending(), IoError);
  EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());
}

// A large group is renamed in slices on several threads: a rename that fails costs its own
// slice's names only, leaves no temporary file behind, and fails every later store and publish.
TEST(ZstdCasChunkStoreTest, ARenameFailingInOneSliceOfALargeGroupFailsThePublish) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  constexpr std::size_t kSlice = ZstdCasChunkStore::kRenameSlice;
  const std::size_t count = kSlice * 3 + 5;
  ZstdCasChunkStore store(root.string(), 1, count + 1, kNoFlushByTime);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes chunk = RandomByteVector(64, static_cast<unsigned>(100 + i));
    ids.push_back(store.StoreChunk(chunk).Ref.ChunkId);
  }
  const auto temps = FilesUnder(root, ".tmp_");
  ASSERT_EQ(temps.size(), count);
  fs::remove(temps[count / 2]);
  EXPECT_THROW(store.PublishPending(), IoError);
  EXPECT_TRUE(FilesUnder(root, ".tmp_").empty());
  const auto published = std::count_if(ids.begin(), ids.end(), [&](const std::string& id) {
    return fs::exists(store.GetChunkPath(id));
  });
  EXPECT_GE(static_cast<std::size_t>(published), count - kSlice);
  EXPECT_LT(static_cast<std::size_t>(published), count);
  EXPECT_THROW(store.StoreChunk(RandomByteVector(100, 2)), IoError);
  EXPECT_THROW(store.PublishPending(), IoError);
}

TEST(ZstdCasChunkStoreTest, PresenceRemembersFoundChunksOnly) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  ZstdCasChunkStore store(root.string(), 4);
  FileSystemCasChunkPresence presence(root.string() + "/", 10);
  const Bytes bytes = RandomByteVector(10, 4);
  const std::string id = Blake3HashCalculator().CreateIncrementalHasher()->FinalizeHexAndReset();
  EXPECT_FALSE(presence.Exists(id));
  const auto stored = store.StoreChunk(bytes);
  EXPECT_TRUE(presence.Exists(stored.Ref.ChunkId));
  fs::remove(store.GetChunkPath(stored.Ref.ChunkId));
  EXPECT_TRUE(presence.Exists(stored.Ref.ChunkId));
  test::WriteFile(root / "ABC.zst", "x");
  EXPECT_FALSE(presence.Exists("ABC"));
  EXPECT_FALSE(presence.Exists(""));
  EXPECT_FALSE(presence.Exists("../../x"));
  EXPECT_THROW(FileSystemCasChunkPresence(" ", 0), ArgumentNullError);
}

TEST(ZstdCasChunkStoreTest, PresenceRemembersNoMoreThanItsBudget) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  ZstdCasChunkStore store(root.string(), 4);
  FileSystemCasChunkPresence presence(root.string(), 0, 1);
  const std::string first = store.StoreChunk(RandomByteVector(10, 5)).Ref.ChunkId;
  const std::string second = store.StoreChunk(RandomByteVector(10, 6)).Ref.ChunkId;
  EXPECT_TRUE(presence.Exists(first));
  EXPECT_TRUE(presence.Exists(second));
  fs::remove(store.GetChunkPath(first));
  fs::remove(store.GetChunkPath(second));
  // The first find filled the budget: it is still remembered, the second is probed again.
  EXPECT_TRUE(presence.Exists(first));
  EXPECT_FALSE(presence.Exists(second));
}

// Workers of a save ask at once, for the same chunks and for different ones: every present chunk
// is found, and the memory shared by all of them still keeps to its budget.
TEST(ZstdCasChunkStoreTest, PresenceAskedFromManyThreadsKeepsToItsBudget) {
  test::TempDir dir;
  const fs::path root = dir / "cas";
  ZstdCasChunkStore store(root.string(), 4);
  std::vector<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    ids.push_back(store.StoreChunk(RandomByteVector(10, 100 + i)).Ref.ChunkId);
  }
  FileSystemCasChunkPresence presence(root.string(), 0, 10);
  std::atomic<int> found{0};
  {
    std::vector<std::jthread> askers;
    for (int t = 0; t < 8; ++t) {
      askers.emplace_back([&, t] {
        for (std::size_t i = 0; i < ids.size(); ++i) {
          if (presence.Exists(ids[(i + static_cast<std::size_t>(t) * 8) % ids.size()])) ++found;
        }
      });
    }
  }
  EXPECT_EQ(found.load(), 8 * 64);
  for (const auto& id : ids) fs::remove(store.GetChunkPath(id));
  const auto remembered = std::count_if(ids.begin(), ids.end(), [&](const std::string& id) {
    return presence.Exists(id);
  });
  EXPECT_GE(remembered, 1);
  EXPECT_LE(remembered, 10);
}

}  // namespace
}  // namespace kovra
