#include "core/repair/RepairSourceChunkEnumerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kovra {
namespace {

using FileHint = RepairSourceChunkEnumerator::FileHint;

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

class CountingSink : public IProgressSink<RepairProgress> {
 public:
  void Report(const RepairProgress& value) override { reports.push_back(value); }
  std::vector<RepairProgress> reports;
};

TEST(RepairSourceChunkEnumeratorTest, ReportsEvery256AndAtTheEnd) {
  struct Row {
    std::int64_t current, total;
    bool reported;
  };
  for (const Row& row : {Row{0, 0, true}, Row{256, 0, true}, Row{300, 300, true},
                         Row{300, 0, false}, Row{255, 1000, false}, Row{512, 1000, true}}) {
    CountingSink sink;
    RepairSourceChunkEnumerator::ReportIfNeeded(&sink, row.current, row.total, "walking");
    ASSERT_EQ(sink.reports.size(), row.reported ? 1u : 0u) << row.current << "/" << row.total;
    if (row.reported) {
      EXPECT_EQ(sink.reports[0],
                (RepairProgress{RepairProgressStage::EnumeratingSourceChunks, row.current,
                                row.total, 0, 0, "walking", false}));
    }
  }
  RepairSourceChunkEnumerator::ReportIfNeeded(nullptr, 0, 0, "nobody listens");
}

}  // namespace
}  // namespace kovra
