#include "core/cas/SpillableTreePayloadWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"
#include "core/common/fs/FileReadStream.h"
#include "core/format/TreePayloadCodec.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kThreshold = 4194304;

std::string HashOf(std::span<const std::uint8_t> bytes) {
  MemoryReadStream stream(bytes);
  return Blake3HashCalculator().ComputeHash(stream);
}

Bytes Written(std::int64_t threshold, const std::function<void(SpillableTreePayloadWriter&)>& write) {
  test::TempDir dir;
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  SpillableTreePayloadWriter writer(hasher, dir.Str(), threshold);
  write(writer);
  const auto inlineBytes = writer.GetInlinePayload();
  return Bytes(inlineBytes.begin(), inlineBytes.end());
}

TEST(SpillableTreePayloadWriterTest, PrimitivesWriteTheirEncodings) {
  struct Case {
    std::function<void(SpillableTreePayloadWriter&)> write;
    Bytes expected;
  };
  const std::vector<Case> cases{
      {[](auto& w) { w.WriteVarint32(127); }, {0x7F}},
      {[](auto& w) { w.WriteVarint32(128); }, {0x80, 0x01}},
      {[](auto& w) { w.WriteVarint32(4294967295u); }, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {[](auto& w) { w.WriteUtf8({}); }, {0x00}},
      {[](auto& w) { w.WriteUtf8("\xC3\xA9"); }, {0x02, 0xC3, 0xA9}},
      {[](auto& w) { w.WriteInt64LE(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {[](auto& w) { w.WriteAscii("KTREE"); }, {'K', 'T', 'R', 'E', 'E'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(kThreshold, c.write), c.expected);
}

TEST(SpillableTreePayloadWriterTest, PayloadWrittenWithPrimitivesEqualsTheCodecsAndItsHash) {
  const std::vector<TreePayloadCodec::TreeEntry> entries{
      {1, "a", std::string(64, 'A'), std::nullopt, 12, 34},
      {2, "d", std::string(64, 'B'), std::nullopt, 0, 0},
      {3, "l", "file", std::string("target"), 0, 0}};
  test::TempDir dir;
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  SpillableTreePayloadWriter writer(hasher, dir.Str(), kThreshold);
  writer.WriteAscii("KTREE");
  writer.WriteByte(1);
  writer.WriteVarint32(3);
  for (const auto& e : entries) {
    writer.WriteByte(e.Kind);
    writer.WriteUtf8(e.Name);
    writer.WriteUtf8(e.A);
    if (e.Kind == 1) {
      writer.WriteInt64LE(e.I1);
      writer.WriteInt64LE(e.I2);
    }
    if (e.Kind == 3) writer.WriteUtf8(*e.B);
  }
  const Bytes expected = TreePayloadCodec::EncodePayload(entries, true);
  const auto inlineBytes = writer.GetInlinePayload();
  EXPECT_EQ(Bytes(inlineBytes.begin(), inlineBytes.end()), expected);
  EXPECT_EQ(hasher.FinalizeHexAndReset(), HashOf(expected));
  EXPECT_FALSE(writer.IsSpilled());
  EXPECT_FALSE(writer.SpoolFilePath().has_value());
}

TEST(SpillableTreePayloadWriterTest, ExactlyTheThresholdStaysInlineAndOneMoreByteSpillsEverything) {
  test::TempDir dir;
  const fs::path spool = dir / "tmp" / "tree_payload_spool";
  const Bytes body(kThreshold - 1, 'x');
  for (const bool oneMore : {false, true}) {
    Blake3HashCalculator::Blake3IncrementalHasher hasher;
    SpillableTreePayloadWriter writer(hasher, spool.string(), kThreshold);
    writer.WriteByte('s');
    // Mixed write sizes so the spool file's own buffer is crossed both ways.
    for (std::size_t at = 0; at < body.size(); at += 300000) {
      writer.WriteAscii(std::string_view(reinterpret_cast<const char*>(body.data()) + at,
                                         std::min<std::size_t>(300000, body.size() - at)));
    }
    Bytes expected(1, 's');
    expected.insert(expected.end(), body.begin(), body.end());
    if (oneMore) {
      writer.WriteByte('e');
      writer.WriteUtf8("tail");
      expected.insert(expected.end(), {'e', 4, 't', 'a', 'i', 'l'});
    }
    EXPECT_EQ(writer.TotalBytes(), static_cast<std::int64_t>(expected.size()));
    const std::string hash = hasher.FinalizeHexAndReset();
    EXPECT_EQ(hash, HashOf(expected));
    EXPECT_EQ(writer.IsSpilled(), oneMore);
    if (!oneMore) {
      EXPECT_EQ(writer.GetInlinePayload().size(), static_cast<std::size_t>(kThreshold));
      continue;
    }
    EXPECT_TRUE(writer.GetInlinePayload().empty());
    const auto path = writer.SpoolFilePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(fs::path(*path).parent_path(), spool);
    EXPECT_EQ(fs::path(*path).filename().string().size(), std::string("ktree_.bin").size() + 32);
    writer.Dispose();
    writer.Dispose();
    ASSERT_TRUE(fs::exists(*path));
    EXPECT_EQ(fs::file_size(*path), expected.size());
    FileReadStream file(*path);
    EXPECT_EQ(Blake3HashCalculator().ComputeHash(file), hash);
    EXPECT_THROW(writer.WriteByte(1), ObjectDisposedError);
  }
}

TEST(SpillableTreePayloadWriterTest, BlankSpoolFolderIsRefused) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  try {
    SpillableTreePayloadWriter writer(hasher, " ", kThreshold);
    FAIL() << "accepted a blank folder";
  } catch (const ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "spoolDir");
  }
}

}  // namespace
}  // namespace kovra
