#include "core/cas/FastCdcChunker.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cas/save/SaveParameters.h"
#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;
using Cut = std::pair<std::int64_t, std::int32_t>;
using test::RandomByteVector;

// Cuts `bytes` delivered `maxRead` bytes per read and checks the chunks tile the input.
std::vector<Cut> Cuts(const FastCdcChunker& chunker, const Bytes& bytes, std::size_t maxRead) {
  MemoryReadStream stream(bytes, maxRead);
  auto chunks = chunker.Chunk(stream);
  std::vector<Cut> cuts;
  std::int64_t expectedOffset = 0;
  while (auto chunk = chunks->Next()) {
    EXPECT_EQ(chunk->Offset, expectedOffset);
    EXPECT_EQ(chunk->Length, static_cast<std::int32_t>(chunk->Data.size()));
    EXPECT_TRUE(std::equal(chunk->Data.begin(), chunk->Data.end(),
                           bytes.begin() + static_cast<long>(chunk->Offset)));
    expectedOffset += chunk->Length;
    cuts.emplace_back(chunk->Offset, chunk->Length);
  }
  EXPECT_EQ(expectedOffset, static_cast<std::int64_t>(bytes.size()));
  return cuts;
}

std::vector<Cut> ReferenceCuts(const Bytes& bytes, int minSize, int avgSize, int maxSize) {
  test::TempDir dir;
  const auto file = dir / "data.bin";
  test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
  const auto run = test::RunProcess(
      {"/usr/bin/python3", std::string(KOVRA_TEST_SCRIPTS_DIR) + "/fastcdc_reference.py",
       file.string(), std::to_string(minSize), std::to_string(avgSize), std::to_string(maxSize)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Cut> cuts;
  std::istringstream lines(run.out);
  std::int64_t offset = 0;
  std::int32_t length = 0;
  while (lines >> offset >> length) cuts.emplace_back(offset, length);
  return cuts;
}

TEST(FastCdcChunkerTest, GearTableAndMasksAreTheFormatsOwn) {
  const auto& gear = FastCdcChunker::GearTable();
  EXPECT_EQ(gear[0], 0x87985AA5u);
  EXPECT_EQ(gear[1], 0x155B24A3u);
  EXPECT_EQ(gear[2], 0x4820F4C4u);
  EXPECT_EQ(gear[3], 0x81B3AC98u);
  EXPECT_EQ(gear[255], 0x0A872CE9u);
  for (int avg = 2; avg <= 7; ++avg) EXPECT_EQ(FastCdcChunker(1, avg, avg).Mask(), 1u) << avg;
  EXPECT_EQ(FastCdcChunker(1, 8, 8).Mask(), 3u);
  EXPECT_EQ(FastCdcChunker(32768, 4194304, 8388608).Mask(), 0x1FFFFFu);
}

TEST(FastCdcChunkerTest, InvalidSizesNameTheirParameter) {
  struct Case {
    int minSize, avgSize, maxSize;
    const char* param;
  };
  for (const Case& c : {Case{0, 2, 3, "minSize"}, Case{2, 2, 3, "avgSize"},
                        Case{1, 3, 2, "maxSize"}}) {
    try {
      FastCdcChunker(c.minSize, c.avgSize, c.maxSize);
      ADD_FAILURE() << c.param;
    } catch (const ArgumentOutOfRangeError& error) {
      EXPECT_EQ(error.ParamName(), c.param);
    }
  }
  EXPECT_NO_THROW(FastCdcChunker(1, 2, 2));
}

TEST(FastCdcChunkerTest, EqualsTheIndependentReferenceForOneByteAndEightKibReads) {
  struct Case {
    std::size_t size;
    int minSize, avgSize, maxSize;
  };
  for (const Case& c : {Case{12 << 20, SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
                              SaveParameters::kMaxChunkSize},
                        Case{300000, 64, 256, 1024}}) {
    SCOPED_TRACE(c.size);
    const Bytes bytes = RandomByteVector(c.size, static_cast<unsigned>(c.size));
    const FastCdcChunker chunker(c.minSize, c.avgSize, c.maxSize);
    const auto reference = ReferenceCuts(bytes, c.minSize, c.avgSize, c.maxSize);
    EXPECT_GT(reference.size(), 4u);
    EXPECT_EQ(Cuts(chunker, bytes, FastCdcChunker::kReadSize), reference);
    EXPECT_EQ(Cuts(chunker, bytes, 1), reference);
    EXPECT_EQ(Cuts(chunker, bytes, 0), reference);
  }
}

TEST(FastCdcChunkerTest, RunsOfOneByteValueCutOnlyAtTheMaximum) {
  const FastCdcChunker chunker(SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
                               SaveParameters::kMaxChunkSize);
  const Bytes zeros(20 << 20, 0);
  EXPECT_EQ(Cuts(chunker, zeros, FastCdcChunker::kReadSize),
            (std::vector<Cut>{{0, 8388608}, {8388608, 8388608}, {16777216, 4194304}}));
  const Bytes exactlyMax(8388608, 0);
  EXPECT_EQ(Cuts(chunker, exactlyMax, FastCdcChunker::kReadSize),
            (std::vector<Cut>{{0, 8388608}}));
}

TEST(FastCdcChunkerTest, EmptyAndShortStreams) {
  const FastCdcChunker chunker(SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
                               SaveParameters::kMaxChunkSize);
  EXPECT_TRUE(Cuts(chunker, {}, 0).empty());
  const Bytes shortStream = RandomByteVector(1000, 3);
  EXPECT_EQ(Cuts(chunker, shortStream, 0), (std::vector<Cut>{{0, 1000}}));
}

// A stream that tells a length of its own choosing, or none.
class HintedStream final : public IReadStream {
 public:
  HintedStream(const Bytes& bytes, std::optional<std::uint64_t> hint)
      : inner_(bytes, 5000), hint_(hint) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
  std::optional<std::uint64_t> LengthHint() const override { return hint_; }

 private:
  MemoryReadStream inner_;
  std::optional<std::uint64_t> hint_;
};

TEST(FastCdcChunkerTest, AWrongOrMissingLengthHintChangesNoChunk) {
  const FastCdcChunker chunker(1024, 8192, 32768);
  const Bytes bytes = RandomByteVector(400000, 11);
  const auto expected = Cuts(chunker, bytes, 0);
  ASSERT_GT(expected.size(), 8u);
  for (const std::optional<std::uint64_t> hint :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0),
        std::optional<std::uint64_t>(100), std::optional<std::uint64_t>(bytes.size() / 2),
        std::optional<std::uint64_t>(std::uint64_t{1} << 40)}) {
    SCOPED_TRACE(hint ? std::to_string(*hint) : "none");
    HintedStream stream(bytes, hint);
    auto chunks = chunker.Chunk(stream);
    // Every chunk is kept until the end: none may share or reuse another's bytes.
    std::vector<ChunkBlock> kept;
    while (auto chunk = chunks->Next()) kept.push_back(std::move(*chunk));
    std::vector<Cut> cuts;
    for (const ChunkBlock& chunk : kept) {
      cuts.emplace_back(chunk.Offset, chunk.Length);
      ASSERT_EQ(chunk.Data.size(), static_cast<std::size_t>(chunk.Length));
      EXPECT_TRUE(std::equal(chunk.Data.begin(), chunk.Data.end(),
                             bytes.begin() + static_cast<long>(chunk.Offset)));
    }
    EXPECT_EQ(cuts, expected);
  }
}

TEST(FastCdcChunkerTest, CancellationStopsTheSequence) {
  const FastCdcChunker chunker(64, 256, 1024);
  const Bytes bytes = RandomByteVector(100000, 5);
  MemoryReadStream stream(bytes);
  std::stop_source source;
  auto chunks = chunker.Chunk(stream, source.get_token());
  ASSERT_TRUE(chunks->Next().has_value());
  source.request_stop();
  EXPECT_THROW(chunks->Next(), OperationCanceledError);
}

}  // namespace
}  // namespace kovra
