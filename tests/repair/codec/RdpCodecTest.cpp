/*
 * Tests the erasure code that protects a group of data shards with two parity shards, P and Q. A
 * layout cuts each shard into as many segments as the variant's field has bits. P is the XOR of
 * all shards, and Q is the XOR of the shards after each was multiplied by its own power of x, done
 * by moving and XORing whole segments. Small inputs are checked against fixed bytes, then every
 * loss of up to two shards is recovered for every variant. The last tests cover refused arguments
 * and the binary equation solver.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/repair/codec/RdpCodec.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;
using testing::StrEq;
using testing::ThrowsMessage;

// Views into the slots, which must outlive the call to Encode.
std::vector<std::span<const std::uint8_t>> Spans(const std::vector<Bytes>& slots) {
  return {slots.begin(), slots.end()};
}

// Fills up with zero bytes, the same value that the codec assumes behind the end of a short slot.
Bytes Padded(Bytes bytes, std::int32_t size) {
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

TEST(RdpCodecTest, EncodeGivesTheCheckValues) {
  {
    const RdpCodec codec(RdpVariant::FromKind("rdp_2_2"));
    const std::vector<Bytes> slots = {{0x01, 0x02}, {0x04}};
    const auto layout = RdpLayout::Create(codec.Variant(), 2);
    const auto parity = codec.Encode(Spans(slots), layout);
    // Slot 1 counts as {04, 00}. P is 01^04 = 05 and 02^00 = 02. For Q, multiplying slot 1 by x
    // sends its segment 0 to row 1 and its segment 1 to rows 0 and 1, which gives {00, 04}; XORed
    // with {01, 02} that is {01, 06}.
    EXPECT_EQ(parity[0], (Bytes{0x05, 0x02}));
    EXPECT_EQ(parity[1], (Bytes{0x01, 0x06}));
  }
  {
    const RdpCodec codec(RdpVariant::FromKind("rdp_4_2"));
    const std::vector<Bytes> slots = {{0x01, 0x02, 0x03, 0x04}, {0x10, 0x20, 0x30}, {0x05}, {}};
    const auto layout = RdpLayout::Create(codec.Variant(), 4);
    // Four bytes over three segments round up to 2 bytes each, so a shard has 6 bytes and the
    // longest slot is padded by two.
    ASSERT_EQ(layout.SegmentSize, 2);
    const auto parity = codec.Encode(Spans(slots), layout);
    EXPECT_EQ(parity[0], (Bytes{0x14, 0x22, 0x33, 0x04, 0x00, 0x00}));
    // By segments, slot 0 gives [01 02][03 04][00 00], slot 1 times x gives [00 00][10 20][30 00],
    // and slot 2 times x squared gives [00 00][00 00][05 00]. Their XOR is the expected Q: 03^10 =
    // 13, 04^20 = 24, 30^05 = 35.
    EXPECT_EQ(parity[1], (Bytes{0x01, 0x02, 0x13, 0x24, 0x35, 0x00}));
  }
}

TEST(RdpCodecTest, RecoverGivesTheCheckValue) {
  const RdpCodec codec(RdpVariant::FromKind("rdp_2_2"));
  const auto layout = RdpLayout::Create(codec.Variant(), 2);
  // Data shard 0 and Q are lost. P alone gives the data back, 05^04 = 01 and 02^00 = 02, and Q is
  // then computed anew from the complete data.
  const auto result =
      codec.Recover({std::nullopt, Bytes{0x04, 0x00}}, {Bytes{0x05, 0x02}, std::nullopt}, layout);
  EXPECT_EQ(result.DataShards[0], (Bytes{0x01, 0x02}));
  EXPECT_EQ(result.ParityShards[1], (Bytes{0x01, 0x06}));
  EXPECT_EQ(result.MissingDataShardCount, 1);
  EXPECT_EQ(result.MissingParityShardCount, 1);
}

TEST(RdpCodecTest, FieldMultiplicationReducesByTheVariantsPolynomial) {
  const RdpCodec w2(RdpVariant::FromKind("rdp_2_2"));
  const RdpCodec w3(RdpVariant::FromKind("rdp_4_2"));
  const RdpCodec w4(RdpVariant::FromKind("rdp_10_2"));
  // A product that outgrows the field is reduced by XOR with the polynomial: 2*2 = 4 and 4^7 = 3
  // for two bits, 8^11 = 3 for three, 16^19 = 3 for four.
  EXPECT_EQ(w2.GfMultiply(2, 2), 3u);
  EXPECT_EQ(w2.GfMultiply(2, 3), 1u);
  EXPECT_EQ(w3.GfMultiply(2, 4), 3u);
  EXPECT_EQ(w4.GfMultiply(2, 8), 3u);
  // x generates every non-zero element.
  for (const RdpCodec* codec : {&w2, &w3, &w4}) {
    // The number of non-zero elements: 3, 7 or 15. Each data shard needs a power of x of its own,
    // because two shards with equal factors could not be told apart when both are lost, so this is
    // also the most shards a field can serve.
    const std::uint32_t order = (1u << codec->Variant().SegmentCount) - 1;
    std::uint32_t element = 1;
    std::vector<bool> seen(order + 1);
    for (std::uint32_t k = 0; k < order; ++k) {
      EXPECT_FALSE(seen[element]) << codec->Variant().Kind << " repeats " << element;
      seen[element] = true;
      element = codec->GfMultiply(element, 2);
    }
    // After a full round the powers are back at 1.
    EXPECT_EQ(element, 1u);
  }
}

TEST(RdpCodecTest, SecondParityFollowsTheBitMatrixOfEachSlot) {
  // With w = 4, slot 1 (factor x) sends segment 3 to Q0, segments 0 and 3 to Q1, segment 1 to
  // Q2 and segment 2 to Q3.
  const RdpCodec codec(RdpVariant::FromKind("rdp_10_2"));
  const auto layout = RdpLayout::Create(codec.Variant(), 4);
  std::vector<Bytes> slots(10);
  // One byte per segment, each with a different bit set, so every output byte shows which segments
  // went into it. Segment 3 lands in two rows because x times x^3 is x^4, which reduces to x + 1;
  // hence 08 in Q0 and 01^08 = 09 in Q1.
  slots[1] = {0x01, 0x02, 0x04, 0x08};
  const auto parity = codec.Encode(Spans(slots), layout);
  // The other nine slots are empty and count as zeros, so P is just a copy of slot 1.
  EXPECT_EQ(parity[0], slots[1]);
  EXPECT_EQ(parity[1], (Bytes{0x08, 0x09, 0x02, 0x04}));
}

TEST(RdpCodecTest, ShortAndEmptySlotsCountAsZeroPadded) {
  const RdpCodec codec(RdpVariant::FromKind("rdp_6_2"));
  const auto layout = RdpLayout::Create(codec.Variant(), 100);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(7);
  std::vector<Bytes> slots = {Bytes(100), Bytes(61), Bytes(34), Bytes(1), Bytes(), Bytes(99)};
  for (auto& slot : slots) {
    for (auto& byte : slot) byte = static_cast<std::uint8_t>(random());
  }
  std::vector<Bytes> padded;
  for (const auto& slot : slots) padded.push_back(Padded(slot, layout.ShardSize));
  EXPECT_EQ(codec.Encode(Spans(slots), layout), codec.Encode(Spans(padded), layout));

  std::vector<Bytes> withoutEmpty = padded;
  withoutEmpty[4] = Bytes(static_cast<std::size_t>(layout.ShardSize));
  EXPECT_EQ(codec.Encode(Spans(padded), layout), codec.Encode(Spans(withoutEmpty), layout));
}

// Every loss of one or two of the group's shards, for every variant, on random data whose slots
// have different lengths; the segment size crosses the codec's internal tile size.
TEST(RdpCodecTest, RecoversEveryLossOfOneOrTwoShardsAndRefusesThree) {
  std::mt19937 random(2024);
  for (const auto& variant : RdpVariant::All()) {
    SCOPED_TRACE(variant.Kind);
    const RdpCodec codec(variant);
    // Rounded up, this makes segments of exactly 8200 bytes, and even the longest slot ends 3
    // bytes short of the shard size. With four segments it is 32797 bytes in a shard of 32800.
    const std::int64_t longest = variant.SegmentCount * 8200 - 3;
    const auto layout = RdpLayout::Create(variant, longest);
    std::vector<Bytes> slots;
    for (int k = 0; k < variant.DataShardCount; ++k) {
      // The first slot has the full length the layout was made for; the others have random
      // lengths, possibly zero.
      Bytes slot(k == 0 ? static_cast<std::size_t>(longest) : random() % (longest + 1));
      for (auto& byte : slot) byte = static_cast<std::uint8_t>(random());
      slots.push_back(std::move(slot));
    }
    const auto parity = codec.Encode(Spans(slots), layout);
    // Data shards first, padded as Recover demands, then P and Q, so that one index can name any
    // shard of the group.
    std::vector<Bytes> all;
    for (const auto& slot : slots) all.push_back(Padded(slot, layout.ShardSize));
    all.push_back(parity[0]);
    all.push_back(parity[1]);

    const int total = variant.TotalShardCount();
    // Hands over every shard except the lost ones, which become nullopt at their place; the
    // position is what tells Recover which shard is gone.
    const auto recoverWithout = [&](const std::vector<int>& lost) {
      std::vector<std::optional<Bytes>> data;
      std::vector<std::optional<Bytes>> parityIn;
      for (int s = 0; s < total; ++s) {
        const bool isLost = std::find(lost.begin(), lost.end(), s) != lost.end();
        auto& list = s < variant.DataShardCount ? data : parityIn;
        list.push_back(isLost ? std::nullopt
                              : std::optional<Bytes>(all[static_cast<std::size_t>(s)]));
      }
      return codec.Recover(std::move(data), std::move(parityIn), layout);
    };
    // Compares all shards and not just the lost ones, so a recovery that spoils a surviving shard
    // fails too. A failed ASSERT here leaves only the lambda, and the loops go on to the next
    // loss.
    const auto expectWhole = [&](const RdpRecoverResult& result, const std::vector<int>& lost) {
      int lostData = 0;
      for (int s : lost) lostData += s < variant.DataShardCount ? 1 : 0;
      EXPECT_EQ(result.MissingDataShardCount, lostData);
      EXPECT_EQ(result.MissingParityShardCount, static_cast<int>(lost.size()) - lostData);
      for (int s = 0; s < total; ++s) {
        const auto& got =
            s < variant.DataShardCount
                ? result.DataShards[static_cast<std::size_t>(s)]
                : result.ParityShards[static_cast<std::size_t>(s - variant.DataShardCount)];
        ASSERT_EQ(got, all[static_cast<std::size_t>(s)]) << "shard " << s;
      }
    };

    expectWhole(recoverWithout({}), {});
    // The nested indices rise strictly, so each combination comes once. With 12 shards that is 12
    // single losses, 66 pairs and 220 triples.
    for (int a = 0; a < total; ++a) {
      SCOPED_TRACE(testing::Message() << "lost " << a);
      expectWhole(recoverWithout({a}), {a});
      for (int b = a + 1; b < total; ++b) {
        SCOPED_TRACE(testing::Message() << "and " << b);
        expectWhole(recoverWithout({a, b}), {a, b});
        for (int c = b + 1; c < total; ++c) {
          // Data and parity losses count alike: one data shard lost together with both parity
          // shards is already too much.
          EXPECT_THAT(
              [&] {
                recoverWithout({a, b, c});
              },
              ThrowsMessage<InvalidOperationError>(
                  StrEq("RDP group has more missing shards than repair parity can recover.")));
        }
      }
    }
  }
}

TEST(RdpCodecTest, RejectsBadVariantsLayoutsAndShards) {
  EXPECT_THAT(
      [] {
        RdpCodec(RdpVariant{"x", 2, 2, 3});
      },
      ThrowsMessage<ArgumentError>(StrEq("RDP repair codec requires exactly two parity shards.")));
  EXPECT_THAT(
      [] {
        // A field of two bits has only 3 non-zero elements, too few for 4 data shards.
        RdpCodec(RdpVariant{"x", 2, 4, 2});
      },
      ThrowsMessage<ArgumentError>(
          StrEq("RDP variant has more data shards than its XOR matrix field can address.")));
  EXPECT_THAT(
      [] {
        // Four shards would fit a five-bit field, so it is the field size itself that is refused.
        RdpCodec(RdpVariant{"x", 5, 4, 2});
      },
      ThrowsMessage<ArgumentOutOfRangeError>(StrEq("Unsupported XOR-matrix field size.")));

  const RdpCodec codec(RdpVariant::FromKind("rdp_2_2"));
  const auto layout = RdpLayout::Create(codec.Variant(), 4);
  const Bytes full(4);
  // One byte over the shard size of 4. A shorter slot would be padded, a longer one can only be
  // refused.
  const std::vector<Bytes> tooLong = {Bytes(5), full};
  EXPECT_THAT([&] { codec.Encode(Spans(tooLong), layout); },
              ThrowsMessage<ArgumentError>(StrEq("Data shard exceeds RDP layout shard size.")));
  const std::vector<Bytes> three = {full, full, full};
  EXPECT_THAT([&] { codec.Encode(Spans(three), layout); },
              ThrowsMessage<ArgumentError>(StrEq("Expected 2 data shards, got 3.")));
  EXPECT_THAT(
      [&] {
        // Unlike Encode, Recover takes no short shards: a lost one has to be nullopt, and whatever
        // is supplied must have the exact size.
        codec.Recover({full, Bytes(3)}, {full, full}, layout);
      },
      ThrowsMessage<ArgumentError>(
          StrEq("All supplied data shards must be padded to the RDP layout shard size.")));
  EXPECT_THAT(
      [&] {
        // The size is checked even though both data shards are present.
        codec.Recover({full, full}, {Bytes(5), std::nullopt}, layout);
      },
      ThrowsMessage<ArgumentError>(
          StrEq("All supplied parity shards must be padded to the RDP layout shard size.")));
  EXPECT_THAT(
      [&] {
        codec.Recover({full, full}, {full}, layout);
      },
      ThrowsMessage<ArgumentError>(StrEq("Expected 2 parity shards, got 1.")));

  const RdpCodec wide(RdpVariant::FromKind("rdp_10_2"));
  const std::vector<Bytes> ten(10);
  EXPECT_THAT(
      [&] { wide.Encode(Spans(ten), RdpLayout::Create(RdpVariant::FromKind("rdp_6_2"), 9)); },
      ThrowsMessage<ArgumentError>(StrEq("RDP layout row count does not match variant.")));
  EXPECT_THAT(
      [&] {
        // The row count fits the variant, but 4 rows of 3 bytes make 12 and not 13.
        wide.Encode(Spans(ten), RdpLayout{4, 3, 13});
      },
      ThrowsMessage<ArgumentError>(StrEq("Invalid RDP layout.")));
  EXPECT_THAT(
      [&] {
        // The numbers agree with each other here, yet a layout of size zero is refused as well.
        wide.Encode(Spans(ten), RdpLayout{4, 0, 0});
      },
      ThrowsMessage<ArgumentError>(StrEq("Invalid RDP layout.")));
}

TEST(RdpCodecTest, SolverRefusesSystemsItCannotSolve) {
  using Equation = RdpCodec::Equation;
  // Without unknowns there is nothing to solve, and the answer is an empty list instead of an
  // error.
  EXPECT_TRUE(RdpCodec::SolveBinarySystem({}, 0).empty());
  // x0 ^ x1 = a, x1 = b: x0 = a ^ b. An all-zero row is ignored.
  EXPECT_EQ(RdpCodec::SolveBinarySystem({{0b11, 0b01}, {0, 0b100}, {0b10, 0b10}}, 2),
            (std::vector<std::uint64_t>{0b11, 0b10}));
  EXPECT_THAT(
      [] {
        // One equation for two unknowns leaves both open.
        RdpCodec::SolveBinarySystem({Equation{0b11, 1}}, 2);
      },
      ThrowsMessage<InvalidOperationError>(StrEq("RDP recovery equations are underdetermined.")));
  EXPECT_THAT(
      [] {
        // Only x0 is determined; x1 appears in no equation.
        RdpCodec::SolveBinarySystem({Equation{0b1, 1}}, 2);
      },
      ThrowsMessage<InvalidOperationError>(StrEq("RDP recovery equations are underdetermined.")));
  // The limit is checked first: with no equations the system is underdetermined too, yet the
  // message names the number of unknowns.
  EXPECT_THAT([] { RdpCodec::SolveBinarySystem({}, 64); },
              ThrowsMessage<InvalidOperationError>(
                  StrEq("Too many unknown RDP blocks for the current bit-mask solver.")));
}

}  // namespace
}  // namespace kovra
