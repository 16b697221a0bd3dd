#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>

namespace kovra::test {

// Processes events until `condition` holds, for at most `timeoutMs`. The QTRY_ macros report to
// QTest's own log, which GoogleTest never reads: their failures would pass unseen.
inline ::testing::AssertionResult Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
  if (QTest::qWaitFor(condition, timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the condition did not hold within " << timeoutMs << " ms";
}

}  // namespace kovra::test
