/*
 * Checks the tree store from outside: payloads go in from memory or from a file, and come back
 * whole or through a read stream, with BLAKE3 hashes serving as both file name and integrity
 * check. Helpers build payloads of a chosen size and turn files into byte vectors, and the tests
 * compare results, error types and exact messages. Payloads below 2 MiB are expected as one zstd
 * frame, larger ones as a container of 1 MiB blocks, so several tests run both forms. Each test
 * works in its own temporary directory, and damage is made by writing over the store's files
 * directly.
 */
#include "core/cas/ZstdTreeObjectStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cas/ZstdFrames.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Entry = TreePayloadCodec::TreeEntry;

// A hash no test payload hashes to, for files that must fail before their hash is compared.
const std::string kHash = "AB12" + std::string(60, 'C');

// The hex text serves as the tree's name and also as the expected ending of the "its bytes hash
// to" message, so its letter case has to match what the store prints.
std::string HashOf(const std::vector<std::uint8_t>& payload) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(payload);
  return hasher.FinalizeHexAndReset();
}

// A fixed seed gives the same text on each run, because the standard defines the output sequence
// of mt19937. Payload hashes, and the paths built from them, therefore stay the same between runs.
std::string RandomLetters(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, 'a');
  for (auto& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

// A valid payload of exactly `size` bytes (at least 2 KiB): a few files and one symbolic link
// whose target fills the rest.
std::vector<Entry> EntriesForPayloadSize(std::size_t size) {
  std::vector<Entry> entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back({1, std::string(1, 'f').append(std::to_string(i)), std::string(64, 'D'),
                       std::nullopt, i, -i});
  }
  // The ten file entries are encoded first to measure their share, which leaves the link target as
  // the only part to be sized.
  const std::size_t fixed = TreePayloadCodec::EncodePayload(entries, true).size();
  const std::size_t linkCost = 1 + 2 + 5;  // kind, name "z", kind text "file"
  // The final 1 is the shortest length prefix of the target. The prefix grows by a byte at 128 and
  // again at 16384, and each extra byte is taken from the target. For size 5000 the target falls
  // between those limits, so one more byte is taken and the prefix has two bytes; for sizes near 2
  // MiB both steps apply and it has three.
  std::size_t target = size - fixed - linkCost - 1;
  if (target >= 128) --target;
  if (target >= 16384) --target;
  entries.push_back({3, "z", "file", RandomLetters(target, 7), 0, 0});
  return entries;
}

Bytes ReadBytes(const fs::path& path) {
  const std::string text = test::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> TempFilesUnder(const fs::path& root) {
  std::vector<std::string> found;
  // A failed store may never have created its root, and the directory iterator would throw on a
  // missing path, so a missing root counts as having no temporary files.
  if (!fs::exists(root)) return found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // The marker is looked for anywhere in the name, so names with further characters after ".tmp"
    // are found too.
    if (item.path().filename().string().find(".tmp") != std::string::npos) {
      found.push_back(item.path().string());
    }
  }
  return found;
}

// Reads until the stream returns 0, which means the end. A read may return fewer bytes than the
// buffer holds, so only the first `got` bytes are appended; the rest may be left over from an
// earlier read. The step must be above 0, or the first read would look like the end.
Bytes ReadAllInSteps(IReadStream& stream, std::size_t step) {
  Bytes out;
  Bytes buffer(step);
  for (std::size_t got; (got = stream.Read(buffer)) > 0;) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
  }
  return out;
}

TEST(ZstdTreeObjectStoreTest, PayloadsAtTheTwoMebibyteBoundariesAreReadByAnIndependentDecoder) {
  test::TempDir dir;
  struct Case {
    std::size_t size;
    std::string form;
    std::vector<std::uint32_t> blocks;
  };
  // One byte below 2 MiB is still a single frame without a block list. At 2097152 bytes the
  // payload splits into two full blocks, and one byte more adds a third block holding just that
  // byte: 2 * 1048576 + 1 = 2097153.
  const std::vector<Case> cases{{2097151, "frame", {}},
                                {2097152, "container", {1048576, 1048576}},
                                {2097153, "container", {1048576, 1048576, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const auto entries = EntriesForPayloadSize(c.size);
    const Bytes payload = TreePayloadCodec::EncodePayload(entries, true);
    // The cases differ by a single byte, so a payload of another length would test the wrong side
    // of the boundary. The check stops here before anything is stored.
    ASSERT_EQ(payload.size(), c.size);
    const std::string hash = HashOf(payload);
    // Each source gets its own root. In a shared root the second store would find the first one's
    // file and report that it created nothing.
    const fs::path memoryRoot = dir / ("memory_" + std::to_string(c.size));
    const fs::path fileRoot = dir / ("file_" + std::to_string(c.size));
    ZstdTreeObjectStore fromMemory(memoryRoot.string(), 4);
    ZstdTreeObjectStore fromFile(fileRoot.string(), 4);
    const auto stored = fromMemory.StoreTreeDetailed(hash, payload);
    WriteBytes(dir / "spool.bin", payload);
    const auto spooled = fromFile.StoreTreeFromFileDetailed(hash, (dir / "spool.bin").string());
    EXPECT_TRUE(stored.Created);
    EXPECT_TRUE(spooled.Created);
    // Storing from a file leaves the source in place; the caller still owns it.
    EXPECT_TRUE(fs::exists(dir / "spool.bin"));
    // The first two pairs of hash characters become two folder levels, so a hash starting with
    // AB12 lies in AB/12 under its full name.
    EXPECT_EQ(stored.Path, (memoryRoot / hash.substr(0, 2) / hash.substr(2, 2) /
                            (hash + ".ktree.zst"))
                               .string());
    // Both sources write the same bytes, so one independent decoding covers both.
    EXPECT_EQ(ReadBytes(spooled.Path), ReadBytes(stored.Path));

    // The script reads the stored file without the store's own code, so a mistake shared by writer
    // and reader cannot hide. It prints the form, block lengths and entries as JSON and writes the
    // decoded payload to the second path.
    const auto run = test::RunProcess({"/usr/bin/python3",
                                       std::string(KOVRA_TEST_SCRIPTS_DIR) + "/ktree_decode.py",
                                       stored.Path, (dir / "decoded.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["form"], c.form);
    EXPECT_EQ(json["blocks"].get<std::vector<std::uint32_t>>(), c.blocks);
    EXPECT_EQ(json["entries"].size(), entries.size());
    EXPECT_EQ(json["entries"].back()["b"], *entries.back().B);
    EXPECT_EQ(ReadBytes(dir / "decoded.bin"), payload);

    EXPECT_EQ(fromMemory.LoadTree(hash), payload);
    EXPECT_EQ(ReadAllInSteps(*fromFile.OpenTreeReadStream(hash), 1u << 20), payload);
    // Reading byte by byte takes over two million calls, so it is done for one size only: the one
    // whose reads cross two block boundaries and end in a one-byte block.
    if (c.size == 2097153) {
      EXPECT_EQ(ReadAllInSteps(*fromFile.OpenTreeReadStream(hash), 1), payload);
    }
    EXPECT_TRUE(TempFilesUnder(memoryRoot).empty());
    EXPECT_TRUE(TempFilesUnder(fileRoot).empty());
  }
}

TEST(ZstdTreeObjectStoreTest, SmallPayloadsReadOneByteAtATimeAndStoreOnlyOnce) {
  test::TempDir dir;
  // The root is given with trailing slashes to show that such a path works as well.
  ZstdTreeObjectStore store((dir / "trees").string() + "//", 4);
  const Bytes payload = TreePayloadCodec::EncodePayload(EntriesForPayloadSize(5000), true);
  const std::string hash = HashOf(payload);
  const auto first = store.StoreTreeDetailed(hash, payload);
  const auto before = ReadBytes(first.Path);
  // The one-byte payload does not match the hash. An intact file under that name is kept and the
  // new bytes are not written, so the result is Created false and an unchanged file.
  const auto second = store.StoreTreeDetailed(hash, Bytes{'x'});
  WriteBytes(dir / "other.bin", Bytes{'y'});
  const auto third = store.StoreTreeFromFileDetailed(hash, (dir / "other.bin").string());
  EXPECT_TRUE(first.Created);
  EXPECT_FALSE(second.Created);
  EXPECT_FALSE(third.Created);
  EXPECT_EQ(second.Path, first.Path);
  EXPECT_EQ(ReadBytes(first.Path), before);
  const auto stream = store.OpenTreeReadStream(hash);
  EXPECT_EQ(ReadAllInSteps(*stream, 1), payload);
}

TEST(ZstdTreeObjectStoreTest, PayloadsAreCheckedAgainstTheirHashAndDamagedFilesAreReplaced) {
  test::TempDir dir;
  ZstdTreeObjectStore store((dir / "trees").string(), 4);
  // The smaller size is stored as a single frame, the larger as a container, so both readers have
  // to detect damage.
  for (const std::size_t size : {std::size_t{5000}, std::size_t{3000000}}) {
    SCOPED_TRACE(size);
    const Bytes payload = TreePayloadCodec::EncodePayload(EntriesForPayloadSize(size), true);
    const Bytes other = TreePayloadCodec::EncodePayload(EntriesForPayloadSize(size + 1), true);
    const std::string hash = HashOf(payload);
    const std::string path = store.GetTreePath(hash);
    // A well-formed file under another tree's name: only the hash tells.
    WriteBytes(dir / "other.bin", other);
    // Storing does not compare the given bytes with the hash, which lets a second store produce a
    // properly compressed file under the wrong name.
    ZstdTreeObjectStore((dir / "elsewhere").string(), 4)
        .StoreTreeFromFileDetailed(hash, (dir / "other.bin").string());
    // copy_file does not create missing folders, and nothing has been stored under this hash yet.
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(ZstdTreeObjectStore((dir / "elsewhere").string(), 4).GetTreePath(hash), path,
                  fs::copy_options::overwrite_existing);
    // The hash covers the whole payload, so the stream has to be read to its end for the mismatch
    // to show. Both ways of reading must give the same message.
    for (const bool streaming : {false, true}) {
      try {
        if (streaming) {
          ReadAllInSteps(*store.OpenTreeReadStream(hash), 4096);
        } else {
          store.LoadTree(hash);
        }
        ADD_FAILURE() << "loaded";
      } catch (const InvalidDataError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Tree payload of tree_hash='" + hash + "' in tree file '" + path +
                      "' is damaged: its bytes hash to " + HashOf(other) + ".");
      }
    }
    EXPECT_FALSE(store.IsTreeFileIntact(hash));
    // Created is true although a file already exists at the path: a damaged file is replaced, not
    // taken as already stored.
    EXPECT_TRUE(store.StoreTreeDetailed(hash, payload).Created);
    EXPECT_EQ(store.LoadTree(hash), payload);

    // Half a file is a different kind of damage, in the compressed data itself. This time the
    // repair comes from a file source, and the store after it finds an intact tree and writes
    // nothing.
    fs::resize_file(path, fs::file_size(path) / 2);
    WriteBytes(dir / "spool.bin", payload);
    EXPECT_TRUE(store.StoreTreeFromFileDetailed(hash, (dir / "spool.bin").string()).Created);
    EXPECT_TRUE(store.IsTreeFileIntact(hash));
    EXPECT_FALSE(store.StoreTreeDetailed(hash, payload).Created);
    EXPECT_EQ(store.LoadTree(hash), payload);
  }
  EXPECT_TRUE(TempFilesUnder(dir / "trees").empty());
}

// Builds a container file by hand: header fields and blocks as given.
Bytes Container(std::uint8_t version, std::uint32_t blockSize,
                const std::vector<std::pair<std::uint32_t, Bytes>>& blocks) {
  // The layout is eight marker bytes, one version byte and the block size, then for each block its
  // raw length, its compressed length and the frame. No block count or total length is stored, so
  // a reader learns that the blocks are over from the end of the file.
  Bytes out{'K', 'T', 'R', 'E', 'E', 'C', 'H', '1', version};
  // Numbers are written as four bytes, lowest first: 1048576 is 0x00100000 and becomes 00 00 10
  // 00.
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(blockSize);
  for (const auto& [rawLength, frame] : blocks) {
    put(rawLength);
    put(static_cast<std::uint32_t>(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(ZstdTreeObjectStoreTest, DamagedContainersFailWithTheirMessages) {
  test::TempDir dir;
  ZstdTreeObjectStore store((dir / "trees").string(), 4);
  const std::string path = store.GetTreePath(kHash);
  const Bytes full(1048576, 'a');
  const Bytes fullFrame = ZstdFrames::Compress(full, 4);
  const Bytes shortFrame = ZstdFrames::Compress(Bytes(10, 'b'), 4);
  // Two full blocks make a well-formed 2 MiB payload. The two cut files are derived from it, and
  // it is loaded itself at the end of the test.
  const Bytes valid = Container(1, 1048576, {{1048576, fullFrame}, {1048576, fullFrame}});
  Bytes cutInHeader = valid;
  // A block header has eight bytes, two numbers of four. Three extra bytes after a complete block
  // therefore look like the start of another header that breaks off.
  cutInHeader.insert(cutInHeader.end(), {1, 0, 0});
  Bytes cutInData = valid;
  cutInData.resize(cutInData.size() - 1);

  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  };
  // Each file breaks one rule and must be refused for that rule, not for its hash. A raw length
  // has to lie between 1 and the block size, and a block shorter than the block size must be the
  // last, which is why the second 10-byte block is refused. In the last case the short third block
  // is allowed, but its frame yields 10 bytes where 11 are declared.
  const std::vector<Case> cases{
      {"version 2", Container(2, 1048576, {}), "Unknown chunked KTREE container version."},
      {"no version", Bytes{'K', 'T', 'R', 'E', 'E', 'C', 'H', '1'},
       "Unknown chunked KTREE container version."},
      {"header cut after version", Bytes{'K', 'T', 'R', 'E', 'E', 'C', 'H', '1', 1},
       "Truncated chunked KTREE container header."},
      {"block size 16 MiB", Container(1, 16777216, {}),
       "Invalid rawChunkSize in chunked KTREE container."},
      {"block size 0", Container(1, 0, {}), "Invalid rawChunkSize in chunked KTREE container."},
      {"raw length 0", Container(1, 1048576, {{0, fullFrame}}),
       "Invalid rawLen in chunked KTREE container."},
      {"raw length above block size", Container(1, 1024, {{1025, fullFrame}}),
       "Invalid rawLen in chunked KTREE container."},
      {"block after a short block", Container(1, 1048576, {{10, shortFrame}, {10, shortFrame}}),
       "Invalid rawLen in chunked KTREE container."},
      {"compressed length 0", Container(1, 1048576, {{1048576, Bytes{}}}),
       "Invalid compLen in chunked KTREE container."},
      {"cut inside a block header", cutInHeader,
       "Truncated chunked KTREE container block header."},
      {"ends after one block", Container(1, 1048576, {{1048576, fullFrame}}),
       "Chunked KTREE container ends before its payload is complete."},
      {"declared length above the frame's output",
       Container(1, 1048576, {{1048576, fullFrame}, {1048576, fullFrame}, {11, shortFrame}}),
       "A block of the chunked KTREE container decompressed to 10 bytes instead of 11 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, c.file);
    for (const bool streaming : {false, true}) {
      try {
        if (streaming) {
          ReadAllInSteps(*store.OpenTreeReadStream(kHash), 4096);
        } else {
          store.LoadTree(kHash);
        }
        ADD_FAILURE() << "loaded";
      } catch (const InvalidDataError& error) {
        // The whole text is compared, so a file that got past its intended check and failed on the
        // hash would not pass unnoticed.
        EXPECT_EQ(error.what(), "Tree payload of tree_hash='" + kHash + "' in tree file '" +
                                    path + "' is damaged: " + c.message);
      }
    }
  }
  WriteBytes(path, cutInData);
  // The last frame is one byte shorter than its header declares. Running out of bytes inside block
  // data is reported with a different error type than the malformed headers above.
  EXPECT_THROW(store.LoadTree(kHash), EndOfStreamError);
  // The unchanged container loads under its true hash. This shows that the handmade layout is
  // accepted, so the refusals above come from the altered fields.
  const std::string validHash = HashOf(Bytes(2097152, 'a'));
  WriteBytes(store.GetTreePath(validHash), valid);
  EXPECT_EQ(store.LoadTree(validHash).size(), 2097152u);
}

TEST(ZstdTreeObjectStoreTest, EmptyFileIsAnEmptyPayloadAndShortOrCutFramesAreDamage) {
  test::TempDir dir;
  ZstdTreeObjectStore store((dir / "trees").string(), 4);
  const std::string path = store.GetTreePath(kHash);
  // An empty file decodes to no bytes, which is right only under the hash of an empty payload.
  // Under another hash the same file is damage, as the next check shows.
  WriteBytes(store.GetTreePath(HashOf({})), {});
  EXPECT_TRUE(store.LoadTree(HashOf({})).empty());
  WriteBytes(path, {});
  EXPECT_THROW(store.LoadTree(kHash), InvalidDataError);
  // These seven bytes are one short of the container marker, and they are not a zstd frame either.
  WriteBytes(path, Bytes{'K', 'T', 'R', 'E', 'E', 'C', 'H'});
  EXPECT_THROW(store.LoadTree(kHash), InvalidDataError);
  Bytes frame = ZstdFrames::Compress(Bytes(100000, 'q'), 4);
  frame.resize(frame.size() - 2);
  WriteBytes(path, frame);
  EXPECT_THROW(store.LoadTree(kHash), InvalidDataError);
  // This hash shares the AB/12 folder with the file written above, so the folder exists and only
  // the file is missing. That is reported as not found, not as damage.
  EXPECT_THROW(store.LoadTree("AB12" + std::string(60, 'E')), FileNotFoundError);
}

TEST(ZstdTreeObjectStoreTest, HashesThatCannotNameAFileAreRefusedByEveryOperation) {
  test::TempDir dir;
  ZstdTreeObjectStore store((dir / "trees").string(), 4);
  WriteBytes(dir / "payload.bin", Bytes{1});
  // The first hash is too short for two folder names of two characters each. The other two contain
  // a path separator, and the first of them would also lead upwards out of the hash folders.
  for (const std::string hash : {"ABC", "../../x", "AB/CD"}) {
    SCOPED_TRACE(hash);
    auto expectInvalid = [&](auto&& operation) {
      try {
        operation();
        ADD_FAILURE() << "accepted";
      } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Invalid tree hash.");
        EXPECT_EQ(error.ParamName(), "treeHash");
      }
    };
    expectInvalid([&] { store.StoreTreeDetailed(hash, Bytes{1}); });
    // The payload file exists, so the error can only be about the hash and not about a missing
    // source.
    expectInvalid([&] { store.StoreTreeFromFileDetailed(hash, (dir / "payload.bin").string()); });
    expectInvalid([&] { store.LoadTree(hash); });
    expectInvalid([&] { store.OpenTreeReadStream(hash); });
  }
  // Blank text counts as a missing argument, both for a hash and for the root folder, and has its
  // own error type.
  EXPECT_THROW(store.LoadTree("  "), ArgumentNullError);
  EXPECT_THROW(ZstdTreeObjectStore(" ", 4), ArgumentNullError);
}

TEST(ZstdTreeObjectStoreTest, FailedStoreLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path root = dir / "trees";
  ZstdTreeObjectStore store(root.string(), 4);
  fs::create_directories(dir / "not-a-file");
  // A folder in place of the payload file is refused as damage when it is opened.
  EXPECT_THROW(store.StoreTreeFromFileDetailed(kHash, (dir / "not-a-file").string()),
               InvalidDataError);
  EXPECT_THROW(store.StoreTreeFromFileDetailed(kHash, (dir / "absent").string()),
               FileNotFoundError);
  EXPECT_TRUE(TempFilesUnder(root).empty());
  EXPECT_FALSE(fs::exists(store.GetTreePath(kHash)));
}

// A garbage collection deletes tree files and removes the hash folders it emptied while the
// store that kept them open lives on: a tree stored again is written under its path, never into
// a removed folder, and a tree another store put into the folder made anew is found.
TEST(ZstdTreeObjectStoreTest, AKeptHashFolderRemovedByACollectionIsMadeAgain) {
  for (const bool refilledElsewhere : {false, true}) {
    SCOPED_TRACE(refilledElsewhere ? "stored again by another store" : "stored again here");
    test::TempDir dir;
    const fs::path root = dir / "trees";
    ZstdTreeObjectStore store(root.string(), 4);
    const Bytes payload = TreePayloadCodec::EncodePayload(EntriesForPayloadSize(3000), true);
    const std::string hash = HashOf(payload);
    const fs::path path = store.StoreTreeDetailed(hash, payload).Path;
    // The order matters: remove deletes a folder only when it is empty, so the file goes first,
    // then the inner folder, then the outer one. Success also shows that the store left nothing
    // else in them.
    ASSERT_TRUE(fs::remove(path));
    ASSERT_TRUE(fs::remove(path.parent_path()));
    ASSERT_TRUE(fs::remove(path.parent_path().parent_path()));

    if (refilledElsewhere) {
      ZstdTreeObjectStore other(root.string(), 4);
      EXPECT_TRUE(other.StoreTreeDetailed(hash, payload).Created);
      // The first store has to find the file in the new folder, although the folder it used before
      // is gone.
      EXPECT_EQ(ReadAllInSteps(*store.OpenTreeReadStream(hash), 4096), payload);
    }
    // If another store has already put the tree back, there is nothing to create; otherwise this
    // call must write it.
    EXPECT_EQ(store.StoreTreeDetailed(hash, payload).Created, !refilledElsewhere);
    EXPECT_TRUE(fs::is_regular_file(path));
    // A new store has no folders kept from earlier calls, so its read shows that the tree can be
    // reached under the regular path.
    ZstdTreeObjectStore later(root.string(), 4);
    EXPECT_EQ(ReadAllInSteps(*later.OpenTreeReadStream(hash), 4096), payload);
  }
}

TEST(ZstdTreeObjectStoreTest, ConcurrentStoresOfOneHashCreateItOnce) {
  test::TempDir dir;
  const fs::path root = dir / "trees";
  const Bytes payload = TreePayloadCodec::EncodePayload(EntriesForPayloadSize(3000000), true);
  const std::string hash = HashOf(payload);
  WriteBytes(dir / "spool.bin", payload);
  ZstdTreeObjectStore store(root.string(), 4);
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      // Even indexes store from memory and odd ones from the file, eight threads each, so the two
      // ways of storing also compete with each other.
      const auto result = i % 2 == 0
                              ? store.StoreTreeDetailed(hash, payload)
                              : store.StoreTreeFromFileDetailed(hash, (dir / "spool.bin").string());
      if (result.Created) ++created;
    });
  }
  for (auto& thread : threads) thread.join();
  // Exactly one thread may report the tree as created, and the others must report it as already
  // there. The count is read after all joins, so it is final.
  EXPECT_EQ(created.load(), 1);
  EXPECT_TRUE(TempFilesUnder(root).empty());
  EXPECT_EQ(store.LoadTree(hash), payload);
}

TEST(ZstdTreeObjectStoreTest, CancellationStopsLoading) {
  test::TempDir dir;
  ZstdTreeObjectStore store((dir / "trees").string(), 4);
  // These bytes do not hash to kHash, so a load that ignored the stop request would end in a
  // damage error and fail the test.
  store.StoreTreeDetailed(kHash, Bytes{1, 2, 3});
  std::stop_source source;
  // The stop is requested before loading begins, so the outcome does not depend on timing.
  source.request_stop();
  EXPECT_THROW(store.LoadTree(kHash, source.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace kovra
