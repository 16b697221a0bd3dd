#include "core/repair/codec/RepairSourceFingerprint.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The independent oracle: the b3sum program over the text the fingerprint is defined on.
std::string B3sum(const std::string& text) {
  test::ProcessOptions options;
  options.input = text;
  const auto result = test::RunProcess({"/bin/sh", "-c", "b3sum --no-names"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string hex = result.out.substr(0, 64);
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

RepairSourceChunk Chunk(std::string id, std::int32_t raw, std::int64_t compressed = 0) {
  return RepairSourceChunk{std::move(id), raw, "docs/a.md", "docs", ".md", compressed};
}

const std::string kHeader =
    "kovra-repair-source-fingerprint-v1\nspace=main\nsource_snapshot_id=20260101T000000Z-abc\n";

TEST(RepairSourceFingerprintTest, EmptySourceHashesTheFourHeaderLines) {
  const RepairSourceChunkSet source{RepairSnapshotRef{1, "main", "20260101T000000Z-abc"}, {}, 0};
  EXPECT_EQ(RepairSourceFingerprint::Compute(source), B3sum(kHeader + "source_chunk_count=0\n"));
}

TEST(RepairSourceFingerprintTest, ChunksAreHashedInAscendingByteOrder) {
  const std::string upper(64, 'B');
  const std::string digits(64, '9');
  const std::string lower(64, 'a');
  const RepairSourceChunkSet source{RepairSnapshotRef{1, "main", "20260101T000000Z-abc"},
                                    {Chunk(lower, 7), Chunk(upper, 1048576), Chunk(digits, 0)},
                                    1048583};
  const std::string text = kHeader + "source_chunk_count=3\n" + digits + " 0\n" + upper +
                           " 1048576\n" + lower + " 7\n";
  EXPECT_EQ(RepairSourceFingerprint::Compute(source), B3sum(text));
}

TEST(RepairSourceFingerprintTest, OnlySpaceSnapshotAndChunkListCount) {
  const RepairSourceChunkSet source{RepairSnapshotRef{1, "main", "20260101T000000Z-abc"},
                                    {Chunk(std::string(64, 'C'), 10)},
                                    10};
  RepairSourceChunkSet other = source;
  other.Snapshot.Seq = 99;
  other.SourceTotalBytes = 12345;
  other.Chunks[0] = RepairSourceChunk{std::string(64, 'C'), 10, "x", "", "", 777};
  EXPECT_EQ(RepairSourceFingerprint::Compute(source), RepairSourceFingerprint::Compute(other));

  RepairSourceChunkSet otherSpace = source;
  otherSpace.Snapshot.Space = "work";
  EXPECT_NE(RepairSourceFingerprint::Compute(source),
            RepairSourceFingerprint::Compute(otherSpace));
  RepairSourceChunkSet otherLength = source;
  otherLength.Chunks[0].SourceChunkLength = 11;
  EXPECT_NE(RepairSourceFingerprint::Compute(source),
            RepairSourceFingerprint::Compute(otherLength));
}

}  // namespace
}  // namespace kovra
