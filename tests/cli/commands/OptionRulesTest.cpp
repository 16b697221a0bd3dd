#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::SnapshotWorkspace;

// One command line means one thing: a repeated single-value option, a blank value and a word
// that starts with "-" but is no option of the command are usage errors that change nothing. The
// commands whose own rules take such a word as a selector, a space or a path look it up instead:
// not found, and nothing changes either.
TEST(OptionRulesTest, AmbiguousCommandLinesAreUsageErrorsAndChangeNothing) {
  SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "one");
  w.Save();
  ASSERT_EQ(w.Kovra({"space", "create", "dev"}).exitCode, 0);
  const std::string before = w.Sql("SELECT group_concat(snapshot_id) FROM snapshots;");

  const std::vector<std::vector<std::string>> lines = {
      {"delete", "@0", "--space", "dev", "--space", "main"},
      {"delete", "@0", "--space", ""},
      {"delete", "@0", "--space", "  "},
      {"save", "--space", "main", "--space", "dev"},
      {"save", "--space", ""},
      {"save", "--parallel", "2", "--parallel", "3"},
      {"save", "--file", "a.txt", "--base", ""},
      {"save", "-m", "x", "--message", "y"},
      {"restore", "@0", "--path", ""},
      {"restore", "@0", "--space", ""},
      {"restore", "@0", "--space", "main", "--space", "dev"},
      {"extract", "--output", "out1", "--output", "out2", "@0"},
      {"extract", "--output", "out3", "--space", "", "@0"},
      {"extract", "--output", "out5", "@0", "--file", ""},
      {"fuse", "@0", "@0", "-o", "main", "-o", "dev"},
      {"fuse", "@0", "@0", "-l", ""},
      {"history", "--space", ""},
      {"history", "--space", "main", "--space", "dev"},
      {"history", "--limit", "1", "--limit", "2"},
      {"gc", "--parallel", "1", "--parallel", "2"},
  };
  const std::vector<std::vector<std::string>> lookedUp = {
      {"restore", "--bogus"},
      {"extract", "--output", "out4", "--verbose", "@0"},
      {"fuse", "--space", "x"},
      {"note", "--bogus"},
      {"note", "-x", "show"},
  };
  for (const auto& [expected, group] : {std::pair{2, &lines}, std::pair{4, &lookedUp}}) {
    for (const auto& args : *group) {
      const auto r = w.Kovra(args);
      std::string line;
      for (const auto& arg : args) line += "'" + arg + "' ";
      EXPECT_EQ(r.exitCode, expected) << line << "\n" << r.out << r.err;
      EXPECT_EQ(r.err.find("kovra::"), std::string::npos) << line << r.err;
    }
  }
  EXPECT_EQ(w.Sql("SELECT group_concat(snapshot_id) FROM snapshots;"), before);
  EXPECT_FALSE(std::filesystem::exists(w / "out1"));
  EXPECT_FALSE(std::filesystem::exists(w / "out4"));
}

}  // namespace
}  // namespace kovra
