#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/diff/DiffReadAhead.h"
#include "diff/DiffTestStreams.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::FileRecord;

// Yields `count` records, then throws when `failAtEnd`; `finished` tells whether the body ran
// to its end or was destroyed on the way, so a test sees that no frame is left running.
Generator<DiffFile> Numbered(int count, bool failAtEnd, std::atomic<bool>& released) {
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{released};
  for (int i = 0; i < count; ++i) {
    DiffFile file = FileRecord(fmt::format("f{}", i), "h");
    co_yield std::move(file);
  }
  if (failAtEnd) throw IoError("The side could not be read.");
}

// Visits every record of `ahead` in order, run by run, handing each run back once read.
template <typename Visit>
void ForEachRecord(DiffReadAhead& ahead, Visit visit) {
  DiffLeftRun run;
  while (ahead.NextRun(run)) {
    for (std::size_t at = 0; at < run.size(); ++at) visit(run[at]);
    ahead.GiveBack(std::move(run));
  }
}

TEST(DiffReadAheadTest, HandsOnEveryRecordInOrderThenTheSidesFailure) {
  struct Case {
    int count;
    std::size_t capacity;
    bool failAtEnd;
  };
  for (const Case c : {Case{0, 4, false}, Case{1000, 4, false}, Case{1000, 4096, false},
                       Case{700, 3, true}, Case{0, 3, true}}) {
    SCOPED_TRACE(testing::Message() << c.count << " records, capacity " << c.capacity);
    std::atomic<bool> released = false;
    DiffReadAhead ahead(Numbered(c.count, c.failAtEnd, released), c.capacity, {});
    int seen = 0;
    const auto check = [&](const DiffLeftRecord& record) {
      EXPECT_EQ(record.Path, fmt::format("f{}", seen));
      ++seen;
    };
    if (c.failAtEnd) {
      EXPECT_THROW(ForEachRecord(ahead, check), IoError);
    } else {
      ForEachRecord(ahead, check);
      DiffLeftRun run;
      EXPECT_FALSE(ahead.NextRun(run));
    }
    EXPECT_EQ(seen, c.count);
  }
}

TEST(DiffReadAheadTest, ACallerThatStopsEarlyOrIsCanceledEndsTheReader) {
  std::atomic<bool> released = false;
  {
    // The reader is blocked on the full channel when the caller walks away.
    DiffReadAhead ahead(Numbered(100000, false, released), 2, {});
    DiffLeftRun run;
    ASSERT_TRUE(ahead.NextRun(run));
  }
  EXPECT_TRUE(released);

  std::atomic<bool> canceledReleased = false;
  std::stop_source cancel;
  {
    DiffReadAhead ahead(Numbered(100000, false, canceledReleased), 2, cancel.get_token());
    DiffLeftRun run;
    ASSERT_TRUE(ahead.NextRun(run));
    cancel.request_stop();
    EXPECT_THROW(ForEachRecord(ahead, [](const DiffLeftRecord&) {}), OperationCanceledError);
  }
  EXPECT_TRUE(canceledReleased);
}

}  // namespace
}  // namespace kovra
