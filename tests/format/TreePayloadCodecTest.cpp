#include "core/format/TreePayloadCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Entry = TreePayloadCodec::TreeEntry;
using Bytes = std::vector<std::uint8_t>;

const std::string kHash(64, 'A');

Entry File(std::string name, std::int64_t length = 5, std::int64_t ticks = 638000000000000000) {
  return {TreePayloadCodec::kKindFile, std::move(name), kHash, std::nullopt, length, ticks};
}
Entry Dir(std::string name) {
  return {TreePayloadCodec::kKindDirectory, std::move(name), std::string(64, 'B'), std::nullopt,
          0, 0};
}
Entry Link(std::string name, std::optional<std::string> target) {
  return {TreePayloadCodec::kKindSymlink, std::move(name), "file", std::move(target), 0, 0};
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every reader of a payload, so each case checks all three agree.
struct Decoded {
  bool ok = false;
  std::vector<Entry> entries;
};

Decoded WithList(const Bytes& payload) {
  Decoded d;
  d.ok = TreePayloadCodec::TryEnumerateEntries(payload, d.entries);
  return d;
}

Decoded WithEnumerator(const Bytes& payload) {
  Decoded d;
  TreePayloadCodec::TreeEntryEnumerator it(payload);
  Entry e;
  while (it.MoveNext(e)) d.entries.push_back(e);
  d.ok = it.IsValid() && !it.HasFailed();
  return d;
}

Decoded WithStream(const Bytes& payload, std::size_t maxRead) {
  Decoded d;
  MemoryReadStream stream(payload, maxRead);
  TreePayloadCodec::TreeEntryStreamEnumerator it(stream, 0);
  Entry e;
  while (it.MoveNext(e)) d.entries.push_back(e);
  d.ok = it.IsValid() && !it.HasFailed();
  return d;
}

void ExpectAllReaders(const Bytes& payload, bool ok, const std::vector<Entry>& entries) {
  for (const Decoded& d : {WithList(payload), WithEnumerator(payload), WithStream(payload, 0),
                           WithStream(payload, 1)}) {
    EXPECT_EQ(d.ok, ok);
    EXPECT_EQ(d.entries, entries);
  }
}

TEST(TreePayloadCodecTest, EmptyDirectoryIsTheSevenByteGoldenPayload) {
  const Bytes payload = TreePayloadCodec::EncodePayload({}, true);
  EXPECT_EQ(payload, (Bytes{'K', 'T', 'R', 'E', 'E', 1, 0}));
  ExpectAllReaders(payload, true, {});
}

TEST(TreePayloadCodecTest, SingleFileIsTheNinetyOneByteGoldenPayload) {
  const std::vector<Entry> entries{File("a", 0x0102030405060708, -2)};
  const Bytes payload = TreePayloadCodec::EncodePayload(entries, true);
  Bytes expected{'K', 'T', 'R', 'E', 'E', 1, 1, 1, 1, 'a', 0x40};
  expected.insert(expected.end(), kHash.begin(), kHash.end());
  for (const std::uint8_t b : {8, 7, 6, 5, 4, 3, 2, 1}) expected.push_back(b);
  for (int i = 0; i < 8; ++i) expected.push_back(i == 0 ? 0xFE : 0xFF);
  ASSERT_EQ(payload.size(), 91u);
  EXPECT_EQ(payload, expected);
  ExpectAllReaders(payload, true, entries);
}

TEST(TreePayloadCodecTest, SortsByUtf16CodeUnitsOrFoldedCase) {
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600 sorts below U+FFFD in UTF-16
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<Entry> input{File(replacement), File("b"), File(grinning), File("B"),
                                 File("a")};
  std::vector<Entry> decoded;
  ASSERT_TRUE(TreePayloadCodec::TryEnumerateEntries(TreePayloadCodec::EncodePayload(input, true),
                                                    decoded));
  std::vector<std::string> names;
  for (const auto& e : decoded) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", grinning, replacement}));

  decoded.clear();
  ASSERT_TRUE(TreePayloadCodec::TryEnumerateEntries(
      TreePayloadCodec::EncodePayload(std::vector<Entry>{File("b"), File("B"), File("a")}, false),
      decoded));
  names.clear();
  for (const auto& e : decoded) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "b"}));
  EXPECT_LT(TreePayloadCodec::CompareNames("\xC3\xA9", "\xC3\x89z", false), 0);  // é < Éz
}

TEST(TreePayloadCodecTest, EveryKindRoundTripsWithNonAsciiNamesAndAbsentTarget) {
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // "été €": 9 UTF-8 bytes
  const std::vector<Entry> entries{Dir("d"), File(name, 9, 1), Link("l", std::nullopt)};
  const Bytes payload = TreePayloadCodec::EncodePayload(entries, true);
  std::vector<Entry> expected{Dir("d"), Link("l", ""), File(name, 9, 1)};
  ExpectAllReaders(payload, true, expected);
  const auto header = TreePayloadCodec::TryReadHeader(payload);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->EntryCount, 3u);
  EXPECT_EQ(header->EntriesOffset, 7u);
}

TEST(TreePayloadCodecTest, MalformedHeadersAreRejectedButCountOfVersionTwoIsReadable) {
  Bytes versionTwo = TreePayloadCodec::EncodePayload(std::vector<Entry>{File("x")}, true);
  versionTwo[5] = 2;
  for (const Bytes& bad : {FromText("KTREE"), FromText("KTRE\x01\x01\x00"), versionTwo,
                           Bytes{'K', 'T', 'R', 'E', 'E', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0}}) {
    ExpectAllReaders(bad, false, {});
  }
  EXPECT_EQ(TreePayloadCodec::TryGetEntryCount(versionTwo), 1u);
}

TEST(TreePayloadCodecTest, TruncatedPayloadYieldsCompleteEntriesThenFails) {
  const std::vector<Entry> entries{File("a"), File("b")};
  Bytes payload = TreePayloadCodec::EncodePayload(entries, true);
  payload.resize(payload.size() - 3);
  ExpectAllReaders(payload, false, {entries[0]});
}

TEST(TreePayloadCodecTest, TrailingBytesAreIgnored) {
  const std::vector<Entry> entries{Dir("x")};
  Bytes payload = TreePayloadCodec::EncodePayload(entries, true);
  payload.push_back(0xFF);
  ExpectAllReaders(payload, true, entries);
}

TEST(TreePayloadCodecTest, UnknownKindFailsEncodingAndEveryDecoder) {
  try {
    TreePayloadCodec::EncodePayload(std::vector<Entry>{{4, "x", "", std::nullopt, 0, 0}}, true);
    FAIL() << "kind 4 was encoded";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Unknown tree entry kind '4'.");
  }
  const Bytes payload{'K', 'T', 'R', 'E', 'E', 1, 1, 4, 1, 'x', 0};
  ExpectAllReaders(payload, false, {});
}

TEST(TreePayloadCodecTest, NamesThatAreNotOnePathSegmentAreRefusedAndRejected) {
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."),
                                std::string("a/b"), std::string("a\0b", 3)}) {
    EXPECT_THROW(TreePayloadCodec::EncodePayload(std::vector<Entry>{Dir(bad)}, true),
                 ArgumentError);
    Bytes payload{'K', 'T', 'R', 'E', 'E', 1, 1, 2, static_cast<std::uint8_t>(bad.size())};
    payload.insert(payload.end(), bad.begin(), bad.end());
    payload.push_back(1);
    payload.push_back('H');
    ExpectAllReaders(payload, false, {});
  }
}

TEST(TreePayloadCodecTest, InvalidUtf8BecomesReplacementCharacterOnBothSides) {
  const Bytes payload{'K', 'T', 'R', 'E', 'E', 1, 1, 2, 3, 'a', 0xFF, 'b', 1, 'H'};
  std::vector<Entry> expected{{2, "a\xEF\xBF\xBD" "b", "H", std::nullopt, 0, 0}};
  ExpectAllReaders(payload, true, expected);
  const Bytes encoded =
      TreePayloadCodec::EncodePayload(std::vector<Entry>{{2, "a\xFF" "b", "H", {}, 0, 0}}, true);
  ExpectAllReaders(encoded, true, expected);
}

TEST(TreePayloadCodecTest, OverlongStringLengthIsAMalformationNotAnAllocation) {
  // Length 0x7FFFFFFF with three bytes behind it, and a length above the signed range.
  ExpectAllReaders({'K', 'T', 'R', 'E', 'E', 1, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'},
                   false, {});
  ExpectAllReaders({'K', 'T', 'R', 'E', 'E', 1, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}, false,
                   {});
}

}  // namespace
}  // namespace kovra
