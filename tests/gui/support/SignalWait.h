#pragma once

#include <QSignalSpy>

#include "gui/support/Eventually.h"

namespace kovra::test {

// Waits until `spy` has recorded one more signal than it holds now. QSignalSpy::wait runs an
// event loop of its own, which ends at once after a test has asked the application to quit;
// this processes events instead, so it works in whatever order the tests run.
inline ::testing::AssertionResult WaitForNext(QSignalSpy& spy) {
  const auto before = spy.count();
  return Eventually([&] { return spy.count() > before; });
}

}  // namespace kovra::test
