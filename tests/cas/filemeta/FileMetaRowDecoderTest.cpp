/*
 * Checks how a stored row becomes an entry, and above all when it must not. Times are parsed from
 * text into UTC ticks, and rows are decoded either from ticks and blob or from the two text
 * columns. A row whose values do not fit together gives no entry, which the cache then reports as
 * a miss.
 */
#include "core/cas/filemeta/FileMetaRowDecoder.h"

#include <gtest/gtest.h>

#include "FileMetaTestEntries.h"
#include "core/cas/filemeta/ChunkListJson.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The fraction counts ticks of 100 nanoseconds, so .0070000 seconds is 70000.
std::int64_t Ticks(int y, int mo, int d, int h, int mi, int s, std::int64_t fraction = 0) {
  return UtcTicks::FromDateTime({y, mo, d, h, mi, s, fraction});
}

TEST(FileMetaRowDecoderTest, ReadsIsoTimesOfOtherWritersAsUtc) {
  // Text without a zone is taken as UTC, and an offset is subtracted: 14:25:01+02:00 becomes
  // 12:25:01, and 00:25:01+01 falls on the day before. Digits after the seventh are cut, not
  // rounded, so .123456789 gives 1234567. The last case would land before the first representable
  // tick.
  const struct {
    std::string text;
    std::optional<std::int64_t> ticks;
  } cases[] = {
      {"2025-03-01T14:25:01.0070000Z", Ticks(2025, 3, 1, 14, 25, 1, 70000)},
      {" 2025-03-01T14:25:01.0070000Z ", Ticks(2025, 3, 1, 14, 25, 1, 70000)},
      {"2025-03-01T14:25:01", Ticks(2025, 3, 1, 14, 25, 1)},
      {"2025-03-01 14:25", Ticks(2025, 3, 1, 14, 25, 0)},
      {"2025-03-01", Ticks(2025, 3, 1, 0, 0, 0)},
      {"2025-03-01T14:25:01.123456789Z", Ticks(2025, 3, 1, 14, 25, 1, 1234567)},
      {"2025-03-01T14:25:01+02:00", Ticks(2025, 3, 1, 12, 25, 1)},
      {"2025-03-01T00:25:01-0130", Ticks(2025, 3, 1, 1, 55, 1)},
      {"2025-03-01T00:25:01+01", Ticks(2025, 2, 28, 23, 25, 1)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-02-30T00:00:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T14:25:01.Z", std::nullopt},
      {"2025-03-01T14:25:01Zjunk", std::nullopt},
      {"0001-01-01T00:00:00+01:00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileMetaRowDecoder::TryParseLastWriteText(c.text), c.ticks) << c.text;
  }
  // The last tick of a year shows that formatting keeps all seven digits and that nothing rounds
  // up into the next second.
  const std::int64_t ticks = Ticks(2024, 12, 31, 23, 59, 59, 9999999);
  EXPECT_EQ(FileMetaRowDecoder::TryParseLastWriteText(FileMetaRowDecoder::FormatLastWriteText(ticks)),
            ticks);
}

TEST(FileMetaRowDecoderTest, AnEntryASaveCannotTrustIsAMiss) {
  const FileMetaCacheEntry good = test::MakeEntry("a.txt", 2500);
  const std::string json = ChunkListJson::Serialize(good.chunks);
  // Returns a view, so the string passed in must outlive its use.
  const auto blobOf = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  // Proves that the unchanged row decodes, so the refusals below come from the damage. Its 2,500
  // bytes are split into chunks of 1000, 1000 and 500.
  ASSERT_EQ(FileMetaRowDecoder::FromTicksAndBlob("a.txt", 2500, good.contentHash,
                                                 good.lastWriteTimeUtc, blobOf(json)),
            good);

  const auto chunksWith = [&](auto change) {
    std::vector<ChunkRef> chunks = good.chunks;
    change(chunks);
    return ChunkListJson::Serialize(chunks);
  };
  // The chunks must cover the length exactly, in order and without gaps. An object in place of the
  // array is read as an empty list by ChunkListJson, and is refused here because nothing then
  // covers the 2,500 bytes. The empty chunk sits at offset 1000, where the total still adds up, so
  // only a check on each chunk's size can catch it.
  const struct {
    const char* what;
    std::int64_t length;
    std::string hash;
    std::int64_t ticks;
    std::string blob;
  } bad[] = {
      {"negative ticks", 2500, good.contentHash, -1, json},
      {"ticks beyond year 9999", 2500, good.contentHash, UtcTicks::kMaxTicks + 1, json},
      {"malformed chunk list", 2500, good.contentHash, 1, json.substr(0, json.size() - 1)},
      {"chunk list that is no array", 2500, good.contentHash, 1, "{}"},
      {"chunks short of the length", 2501, good.contentHash, 1, json},
      {"chunks beyond the length", 2499, good.contentHash, 1, json},
      {"negative length", -1, good.contentHash, 1, "[]"},
      {"lower-case hash", 2500, test::HashText(1).replace(0, 1, "a"), 1, json},
      {"short hash", 2500, "ABC", 1, json},
      {"chunk id that is a path", 2500, good.contentHash, 1,
       chunksWith([](auto& c) { c[0].ChunkId = "../../../etc/passwd"; })},
      {"gap between chunks", 2500, good.contentHash, 1,
       chunksWith([](auto& c) { c[1].Offset += 1; })},
      {"empty chunk", 2500, good.contentHash, 1,
       chunksWith([](auto& c) { c.insert(c.begin() + 1, ChunkRef{c[0].ChunkId, 1000, 0}); })},
  };
  for (const auto& row : bad) {
    EXPECT_FALSE(FileMetaRowDecoder::FromTicksAndBlob("a.txt", row.length, row.hash, row.ticks,
                                                      blobOf(row.blob)))
        << row.what;
  }

  // A null chunk list is fine for an empty file. The two rows after it keep length 0 and an empty
  // list, so only their time can be the cause of the refusal.
  EXPECT_EQ(FileMetaRowDecoder::FromText("e", 0, "2025-03-01T14:25:01Z", good.contentHash, "null"),
            (FileMetaCacheEntry{"e", 0, Ticks(2025, 3, 1, 14, 25, 1), good.contentHash, {}}));
  EXPECT_FALSE(FileMetaRowDecoder::FromText("e", 0, "not a time", good.contentHash, "[]"));
  EXPECT_FALSE(FileMetaRowDecoder::FromText("e", 0, "", good.contentHash, "[]"));
}

}  // namespace
}  // namespace kovra
