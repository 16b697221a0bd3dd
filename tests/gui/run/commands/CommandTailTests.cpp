#include "gui/run/commands/CommandTail.h"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using K = CommandOutputKind;

std::vector<CommandOutput> Tail(const std::vector<std::pair<K, QString>>& items) {
  std::vector<CommandOutput> tail;
  for (const auto& [kind, text] : items) tail.push_back({QDateTime(), kind, text});
  return tail;
}

// A result's details show what the progress dialog showed: each redrawn progress line once, at
// its last state, and every other line as it came.
TEST(CommandTailTest, KeepsTheLastStateOfEachRedrawnProgressLine) {
  struct Case {
    const char* name;
    std::vector<CommandOutput> tail;
    int maxLines;
    QString text;
  };
  const Case cases[] = {
      {"states of one line",
       Tail({{K::System, "[run:x] start: kovra save"},
             {K::StdErr, "Saving (CAS). scanning.  done 1  found 9"},
             {K::StdErr, "Saving (CAS). scanning.  done 5  found 9"},
             {K::StdErr, "Saving (CAS). completed.  done 9  found 9"},
             {K::StdOut, "Snapshot    : S1"},
             {K::System, "[run:x] exit=0"}}),
       80,
       "[run:x] start: kovra save\nSaving (CAS). scanning.  done 5  found 9\n"
       "Saving (CAS). completed.  done 9  found 9\nSnapshot    : S1\n[run:x] exit=0\n"},
      {"another line between keeps both",
       Tail({{K::StdErr, "GC... scanning cas...  done 1"}, {K::StdOut, "note"}, {K::StdErr, "GC... scanning cas...  done 2"}}),
       80, "GC... scanning cas...  done 1\nnote\nGC... scanning cas...  done 2\n"},
      {"standard output is never collapsed",
       Tail({{K::StdOut, "copied 1"}, {K::StdOut, "copied 2"}}), 80, "copied 1\ncopied 2\n"},
      {"bare numbers are no progress line", Tail({{K::StdErr, "12"}, {K::StdErr, "13"}}), 80, "12\n13\n"},
      {"the line window counts kept lines",
       Tail({{K::StdErr, "Error: first"}, {K::StdErr, "phase 1"}, {K::StdErr, "phase 2"}, {K::StdErr, "phase 3"}}), 2,
       "Error: first\nphase 3\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandTail::Format(c.tail, c.maxLines, 24000), c.text) << c.name;
}

}  // namespace
}  // namespace kovra::gui
