/*
 * Tests how the chunks of a snapshot are listed for repair, from the path hints and the progress
 * throttle up to a full enumeration. The two helpers are checked with tables. The enumeration runs
 * on a manifest database that a saved workspace produced, and its result is compared with what
 * plain SQL and the reader's own tree walk give. A last test edits that database so that it
 * contradicts itself.
 */
#include "core/repair/RepairSourceChunkEnumerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using FileHint = RepairSourceChunkEnumerator::FileHint;

// The second field is the first folder of the path, not the parent: docs/api/Index.HTML gives
// "docs", and a file at the root gives nothing. The extension is lowercased and trimmed, while the
// path itself keeps its case and trailing blanks and only has its backslashes turned. A name that
// ends in a dot has no extension, a name like .bashrc is all extension.
TEST(RepairSourceChunkEnumeratorTest, FileHintsComeFromThePath) {
  struct Row {
    std::optional<std::string> path;
    FileHint hint;
  };
  for (const Row& row : {
           Row{"docs\\api\\Index.HTML", {"docs/api/Index.HTML", "docs", ".html"}},
           Row{"/root.txt", {"/root.txt", "", ".txt"}},
           Row{"README", {"README", "", ""}},
           Row{"src/build.", {"src/build.", "src", ""}},
           Row{"a/b.MD  ", {"a/b.MD  ", "a", ".md"}},
           Row{"dir.d/file", {"dir.d/file", "dir.d", ""}},
           Row{"conf/.bashrc", {"conf/.bashrc", "conf", ".bashrc"}},
           Row{std::nullopt, {"", "", ""}},
       }) {
    const std::optional<std::string_view> path =
        row.path ? std::optional<std::string_view>(*row.path) : std::nullopt;
    EXPECT_EQ(RepairSourceChunkEnumerator::BuildFileHint(path), row.hint)
        << row.path.value_or("(absent)");
  }
}

using CountingSink = test::RecordingSink<RepairProgress>;

// A report goes out when the count is a multiple of 256, zero included, or equals the total. So
// 300 of 300 is reported, but 300 with a total of 0 is not.
TEST(RepairSourceChunkEnumeratorTest, ReportsEvery256AndAtTheEnd) {
  struct Row {
    std::int64_t current, total;
    bool reported;
  };
  for (const Row& row : {Row{0, 0, true}, Row{256, 0, true}, Row{300, 300, true},
                         Row{300, 0, false}, Row{255, 1000, false}, Row{512, 1000, true}}) {
    CountingSink sink;
    RepairSourceChunkEnumerator::ReportIfNeeded(&sink, row.current, row.total, "walking");
    ASSERT_EQ(sink.values.size(), row.reported ? 1u : 0u) << row.current << "/" << row.total;
    if (row.reported) {
      EXPECT_EQ(sink.values[0], (RepairProgress{RepairProgressStage::EnumeratingSourceChunks,
                                                 row.current, row.total, 0, 0, "walking", false}));
    }
  }
  // A null sink is allowed; the call just has to return.
  RepairSourceChunkEnumerator::ReportIfNeeded(nullptr, 0, 0, "nobody listens");
}

// A snapshot saved by the real program: two files share a content, one is empty, a larger file
// and the ignore file that init wrote have contents of their own.
class RepairSourceChunkEnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This text is 24 bytes long, and the tests below find the shared chunk by that length.
    // Changing the words means changing each 24 further down.
    test::WriteFile(workspace_ / "a/First.TXT", "same words in two files\n");
    test::WriteFile(workspace_ / "b/second.txt", "same words in two files\n");
    test::WriteFile(workspace_ / "empty.bin", "");
    std::string large;
    // Roughly 290 KB of varied numbers, so that this file's chunks cannot be confused with the
    // 24-byte one.
    for (int i = 0; i < 60000; ++i) large += std::to_string(i * 7919 % 10007) + ";";
    test::WriteFile(workspace_ / "c/large.csv", large);
    workspace_.Save();
  }
  std::string DbPath() const {
    return (workspace_.Root() / ".kovra/store/manifests/manifest.db").string();
  }

  test::SnapshotWorkspace workspace_;
};

TEST_F(RepairSourceChunkEnumerationTest, ListsEachChunkOnceWithTheHintOfTheFirstFile) {
  ManifestDbReader reader(DbPath());
  // Only the number 1 has to match the saved snapshot; the other two fields are made up and must
  // come back unchanged in the result.
  const RepairSnapshotRef snapshot{1, "main", "id"};
  CountingSink sink;
  const auto source = RepairSourceChunkEnumerator::Enumerate(reader, snapshot, &sink);

  // The expected list comes straight from the table, distinct and ordered by id, so the comparison
  // by position below also proves that the enumerator sorts by hash and drops duplicates.
  std::istringstream rows(workspace_.Sql(
      "SELECT chunk_id || ' ' || chunk_len FROM (SELECT DISTINCT chunk_id, chunk_len FROM "
      "content_chunks) ORDER BY chunk_id;"));
  std::vector<std::pair<std::string, std::int32_t>> expected;
  std::string id;
  std::int32_t length = 0;
  std::int64_t total = 0;
  while (rows >> id >> length) {
    expected.emplace_back(id, length);
    total += length;
  }
  // At least one chunk each for the shared text, the large file and the ignore file; the empty
  // file adds none.
  ASSERT_GE(expected.size(), 3u);
  ASSERT_EQ(source.Chunks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(source.Chunks[i].SourceChunkHash, expected[i].first);
    EXPECT_EQ(source.Chunks[i].SourceChunkLength, expected[i].second);
    // The enumeration leaves the compressed length at zero.
    EXPECT_EQ(source.Chunks[i].CompressedLength, 0);
  }
  EXPECT_EQ(source.SourceTotalBytes, total);
  EXPECT_EQ(source.Snapshot, snapshot);
  // The shared content is named by whichever of its two files the tree walk meets first.
  std::string firstOfShared;
  for (const auto& file : reader.EnumerateFilesFromTree(1)) {
    if (file.Bytes == 24 && firstOfShared.empty()) firstOfShared = file.RelativePath;
  }
  ASSERT_TRUE(firstOfShared == "a/First.TXT" || firstOfShared == "b/second.txt") << firstOfShared;
  int shared = 0;
  for (const auto& chunk : source.Chunks) {
    if (chunk.SourceChunkLength == 24) {
      ++shared;
      EXPECT_EQ(chunk.PrimaryPathHint, firstOfShared);
      // Both candidate folders have one-letter names, so the first character of the path is the
      // whole category.
      EXPECT_EQ(chunk.PathCategoryHint, firstOfShared.substr(0, 1));
      // Holds for either file, since .TXT is lowercased.
      EXPECT_EQ(chunk.ExtensionHint, ".txt");
    } else {
      EXPECT_TRUE(chunk.PrimaryPathHint == "c/large.csv" ||
                  chunk.PrimaryPathHint == "kovraignore.json")
          << chunk.PrimaryPathHint;
    }
  }
  // Two files hold this content, yet it may be listed only once.
  EXPECT_EQ(shared, 1);

  std::vector<std::string> messages;
  for (const auto& report : sink.values) messages.push_back(report.Message.value_or(""));
  // The exact list also shows that a source this small causes no reports between the phases.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"enumerating source files", "source contents enumerated",
                                      "enumerating source content chunks",
                                      "sorting unique source chunks", "source chunks enumerated"}));
  EXPECT_EQ(sink.values[1].Current, 3);  // the shared text, the large file, the ignore file
  EXPECT_EQ(sink.values.back().CurrentBytes, total);

  std::stop_source stop;
  // The stop is requested before the call, so the throw does not depend on timing.
  stop.request_stop();
  EXPECT_THROW(RepairSourceChunkEnumerator::Enumerate(reader, snapshot, nullptr, stop.get_token()),
               OperationCanceledError);
}

TEST_F(RepairSourceChunkEnumerationTest, OneChunkWithTwoLengthsIsDamage) {
  const std::string id =
      workspace_.Sql("SELECT chunk_id FROM content_chunks WHERE chunk_len = 24 LIMIT 1;");
  // Every other row gets the id of the 24-byte chunk, so one id now stands with several lengths.
  workspace_.Sql("UPDATE content_chunks SET chunk_id = '" + id + "' WHERE chunk_len <> 24;");
  ManifestDbReader reader(DbPath());
  try {
    RepairSourceChunkEnumerator::Enumerate(reader, {1, "main", "id"}, nullptr);
    ADD_FAILURE() << "inconsistent lengths were accepted";
  } catch (const InvalidDataError& e) {
    // Only the start of the message is compared, because the lengths after it depend on how the
    // large file was cut.
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "Manifest DB contains inconsistent chunk length for '" + id + "': "))
        << e.what();
  }
}

}  // namespace
}  // namespace kovra
