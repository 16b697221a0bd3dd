#include "core/format/TreePayloadCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"
#include "core/common/Utf16Order.h"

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

TEST(TreePayloadCodecTest, CaseSensitiveOrderIsUtf16OrderForEveryPairOfShortByteStrings) {
  // ASCII, continuation and lead bytes, so the pairs part at ASCII bytes, inside sequences,
  // where a truncated sequence ends one name, and at bytes that are not UTF-8 at all.
  const std::string alphabet = "a~\x80\xBF\xC2\xE2\xEE\xF0";
  std::vector<std::string> texts{""};
  for (std::size_t from = 0; texts.back().size() < 3;) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i) {
      for (const char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  const auto sign = [](int order) { return (order > 0) - (order < 0); };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      ASSERT_EQ(sign(TreePayloadCodec::CompareNames(a, b, true)), sign(Utf16Order::Compare(a, b)))
          << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    }
  }
  const struct {
    std::string a;
    std::string b;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {"Makefile", "Kconfig", true, 1},
      {"a", "ab", true, -1},
      {"a.c", "a.h", true, -1},
      {"\xC2", "\xC2\x80", true, 1},  // a cut sequence counts as the byte's own value
      {"\xEF\xBF\xBD", "\xF0\x9F\x98\x80", true, 1},  // U+FFFD above U+1F600
      {"x\xEF\xBF\xBD" "a", "x\xF0\x9F\x98\x80", true, 1},
      {"b", "B", true, 1},
      {"b", "B", false, 1},
      {"B", "a", false, 1},
      {"abc", "ABD", false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(TreePayloadCodec::CompareNames(c.a, c.b, c.caseSensitive)), c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    EXPECT_EQ(sign(TreePayloadCodec::CompareNames(c.b, c.a, c.caseSensitive)), -c.expected);
  }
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

TEST(TreePayloadCodecTest, EntriesOfEveryKindInTurnCarryNothingOverToTheNext) {
  // Every kind follows every kind, long texts before short ones: a reader that fills one entry
  // again and again leaves no name, hash, target, size or time of the entry before it.
  const std::vector<Entry> entries{
      File("a1-a-rather-long-file-name.txt", 7, 70),
      Dir("a2"),
      Link("a3", "a-long-link-target/that/goes/on"),
      File("a4", 8, 80),
      Link("a5", std::nullopt),
      Dir("a6-another-long-folder-name"),
      File("a7", 0, 0),
      File("a8", 9, 90),
      Dir("a9"),
      Dir("b1"),
      Link("b2", "t"),
      Link("b3", ""),
      {TreePayloadCodec::kKindFile, "b4", "", std::nullopt, 1, 2},
  };
  std::vector<Entry> expected = entries;
  expected[4].B = "";
  ExpectAllReaders(TreePayloadCodec::EncodePayload(entries, true), true, expected);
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
