#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <functional>

#include "support/HangLimit.h"

namespace kovra::test {

inline constexpr int kHangMs =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kHangLimit).count());

// Processes events until `condition` holds, failing after kHangMs. The QTRY_ macros report to
// QTest's own log, which GoogleTest never reads: their failures would pass unseen.
inline ::testing::AssertionResult Eventually(const std::function<bool()>& condition) {
  if (QTest::qWaitFor(condition, kHangMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the condition did not hold within "
                                       << kHangLimit.count() << " s: the wait hangs";
}

}  // namespace kovra::test
