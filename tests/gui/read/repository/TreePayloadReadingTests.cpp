#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format/TreePayloadCodec.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Entry = TreePayloadCodec::TreeEntry;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void Text(std::vector<std::uint8_t>& out, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> Header(int count) {
  std::vector<std::uint8_t> payload{'K', 'T', 'R', 'E', 'E', 1};
  payload.push_back(static_cast<std::uint8_t>(count));
  return payload;
}

void Directory(std::vector<std::uint8_t>& out, const std::string& name) {
  out.push_back(2);
  Text(out, name);
  Text(out, std::string(64, 'A'));
}

struct Listing {
  bool valid;
  std::vector<std::string> names;
  bool failed;
};

Listing Read(const std::vector<std::uint8_t>& payload) {
  TreePayloadCodec::TreeEntryEnumerator entries(payload);
  Listing listing{entries.IsValid(), {}, false};
  for (Entry entry; entries.MoveNext(entry);) listing.names.push_back(entry.Name);
  listing.failed = entries.HasFailed();
  return listing;
}

// The Files tab decodes the payloads it reads from manifest.db with the engine's own reader;
// these are the acceptance rules it relies on.
TEST(TreePayloadReadingTest, AcceptsVersionOneHeadersAndStopsQuietlyAtTheFirstBadEntry) {
  std::vector<std::uint8_t> two = Header(3);
  Directory(two, "a");
  Directory(two, "b");
  std::vector<std::uint8_t> kindFour = Header(2);
  Directory(kindFour, "a");
  kindFour.push_back(4);
  Text(kindFour, "x");
  std::vector<std::uint8_t> longName = Header(1);
  longName.push_back(2);
  longName.push_back(50);
  longName.push_back('a');
  std::vector<std::uint8_t> version2 = Header(0);
  version2[5] = 2;
  std::vector<std::uint8_t> slashName = Header(1);
  Directory(slashName, "../up");

  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    Listing expected;
  };
  const Case cases[] = {
      {"zero bytes (tree store)", {}, {false, {}, true}},
      {"magic and version only", Bytes({'K', 'T', 'R', 'E', 'E', 1}), {false, {}, true}},
      {"empty directory", Header(0), {true, {}, false}},
      {"version 2", version2, {false, {}, true}},
      {"five continuation bytes", Bytes({'K', 'T', 'R', 'E', 'E', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0}),
       {false, {}, true}},
      {"count above the entries", two, {true, {"a", "b"}, true}},
      {"unknown kind", kindFour, {true, {"a"}, true}},
      {"name past the end", longName, {true, {}, true}},
      {"name that is a path", slashName, {true, {}, true}},
  };
  for (const Case& c : cases) {
    const Listing listing = Read(c.payload);
    EXPECT_EQ(listing.valid, c.expected.valid) << c.name;
    EXPECT_EQ(listing.names, c.expected.names) << c.name;
    EXPECT_EQ(listing.failed, c.expected.failed) << c.name;
  }
}

}  // namespace
}  // namespace kovra::gui
