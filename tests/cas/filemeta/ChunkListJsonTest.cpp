/*
 * Checks that chunk lists survive the trip to JSON text and back, and pins how the reader treats
 * text from other writers. Exact strings fix the written form, a parameterised suite fixes the
 * lenient reading, and a list of broken texts fixes what is refused. The reader has two separate
 * outcomes: an empty list for text that holds no chunks, and no value for text it cannot read.
 */
#include "core/cas/filemeta/ChunkListJson.h"

#include <gtest/gtest.h>

#include "core/cas/filemeta/JsonArrayText.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(ChunkListJsonTest, WritesTheMinimalFormGarbageCollectionReads) {
  EXPECT_EQ(ChunkListJson::Serialize({}), "[]");
  const std::vector<ChunkRef> chunks{{"AB12", 0, 5}, {"CD34", 5, 2147483647}};
  const std::string text = ChunkListJson::Serialize(chunks);
  EXPECT_EQ(text,
            R"([{"ChunkId":"AB12","Offset":0,"Length":5},{"ChunkId":"CD34","Offset":5,"Length":2147483647}])");
  EXPECT_EQ(ChunkListJson::TryDeserialize(text), chunks);
  // The writer does not judge its values, so negative numbers come out as they are. Newline has a
  // short escape, while control character 1 needs the six-character form.
  EXPECT_EQ(ChunkListJson::Serialize({{"a\"b\\c\n\x01", -1, -2}}),
            R"([{"ChunkId":"a\"b\\c\n\u0001","Offset":-1,"Length":-2}])");
}

struct TolerantCase {
  // Becomes the suffix of the GoogleTest name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  std::string text;
  std::vector<ChunkRef> expected;
};

class ChunkListJsonTolerantTest : public testing::TestWithParam<TolerantCase> {};

TEST_P(ChunkListJsonTolerantTest, ReadsListsOfOtherWriters) {
  const auto chunks = ChunkListJson::TryDeserialize(GetParam().text);
  ASSERT_TRUE(chunks.has_value()) << GetParam().text;
  EXPECT_EQ(*chunks, GetParam().expected) << GetParam().text;
}

// A Length is clamped to 32 bits, so 2147483648 reads as 2147483647, while an Offset beyond 64
// bits is skipped and stays 0. Fractions, exponents such as 1e2 and values of the wrong type are
// skipped too, leaving the default. An element without a usable id is dropped, but its neighbours
// are kept. The lowest length is spelled -2147483647 - 1 because 2147483648 does not fit an int
// literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkListJsonTolerantTest,
    testing::Values(
        TolerantCase{"Empty", "", {}}, TolerantCase{"Blank", " \n\t", {}},
        TolerantCase{"Null", "null", {}}, TolerantCase{"Object", "{}", {}},
        TolerantCase{"BrokenObject", "{\"a\":", {}}, TolerantCase{"Numbers", "[1,2,3]", {}},
        TolerantCase{"OtherNames", R"([{"chunk_id":"X","SIZE":7,"offset":3}])", {{"X", 3, 7}}},
        TolerantCase{"ShortNames", R"([{"Id":"X","size":1},{"CHUNK":"Y","length":2}])",
                     {{"X", 0, 1}, {"Y", 0, 2}}},
        TolerantCase{"NoIdOrEmptyIdDropped",
                     R"([{"Offset":1,"Length":2},{"ChunkId":"","Length":3},{"ChunkId":"Z"}])",
                     {{"Z", 0, 0}}},
        TolerantCase{"LengthClamped",
                     R"([{"ChunkId":"A","Length":2147483648},{"ChunkId":"B","Length":-2147483649},)"
                     R"({"ChunkId":"C","Length":99999999999999999999999}])",
                     {{"A", 0, 2147483647}, {"B", 0, -2147483647 - 1}, {"C", 0, 2147483647}}},
        TolerantCase{"FractionsAndWrongTypesSkipped",
                     R"([{"ChunkId":"A","Offset":1.5,"Length":"9"},{"ChunkId":7,"Id":"B","Offset":true}])",
                     {{"A", 0, 0}, {"B", 0, 0}}},
        TolerantCase{"OffsetBeyond64BitsSkipped",
                     R"([{"ChunkId":"A","Offset":9223372036854775808}])", {{"A", 0, 0}}},
        TolerantCase{"LaterMemberWins",
                     R"([{"Id":"A","ChunkId":"B","Offset":1,"offset":2,"Length":3,"size":4}])",
                     {{"B", 2, 4}}},
        TolerantCase{"NestedValuesSkippedWhole",
                     R"([[{"ChunkId":"no"}],{"ChunkId":"A","x":{"ChunkId":"no","Length":9},)"
                     R"("y":[1,{"Length":8}],"Length":5},"s",null])",
                     {{"A", 0, 5}}},
        TolerantCase{"WriterFormWithValuesItDoesNotWrite",
                     R"([{"ChunkId":"A","Offset":-0,"Length":2147483648},)"
                     R"({"ChunkId":"B","Offset":1.5,"Length":1e2},{"ChunkId":"","Offset":1,"Length":1}])",
                     {{"A", 0, 2147483647}, {"B", 0, 0}}},
        TolerantCase{"NothingAfterTheArrayIsRead", R"([{"ChunkId":"A"}] trailing garbage {)",
                     {{"A", 0, 0}}}),
    [](const testing::TestParamInfo<TolerantCase>& info) { return info.param.name; });

TEST(ChunkListJsonTest, MalformedListsAreUnreadableNotEmpty) {
  for (const std::string text :
       {R"([{"ChunkId":"A","Length":1})", R"([{"ChunkId":"A"},])", R"([/* c */{"ChunkId":"A"}])",
        R"([{"ChunkId":"A",}])", R"([{"ChunkId":"A" "Length":1}])", "[tru]", "[\"\xff\"]", "[",
        R"([{"ChunkId":"A","Offset":01,"Length":1}])", R"([{"ChunkId":"A","Offset":+1,"Length":1}])",
        R"([{"ChunkId":"A\x","Offset":1,"Length":1}])"}) {
    // No value, rather than an empty list, is what lets a caller tell a damaged row from a file
    // without chunks. One bad element spoils the whole list, even when a good chunk comes before
    // it.
    EXPECT_FALSE(ChunkListJson::TryDeserialize(text).has_value()) << text;
  }
}

TEST(ChunkListJsonTest, JsonArraysOfPathsKeepEveryByte) {
  EXPECT_EQ(JsonArrayText::OfStrings({}), "[]");
  // The last path is not valid UTF-8. It must pass through unchanged, since a replaced byte would
  // name a different file.
  const std::vector<std::string_view> paths{"a/b c", "q\"uo\\te", "tab\there", "\xff\xfe"};
  EXPECT_EQ(JsonArrayText::OfStrings(paths),
            "[\"a/b c\",\"q\\\"uo\\\\te\",\"tab\\there\",\"\xff\xfe\"]");
}

}  // namespace
}  // namespace kovra
