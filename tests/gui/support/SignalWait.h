#pragma once

#include <QSignalSpy>
#include <QTest>

namespace kovra::test {

// Waits until `spy` has recorded one more signal than it holds now. QSignalSpy::wait runs an
// event loop of its own, which ends at once after a test has asked the application to quit;
// this processes events instead, so it works in whatever order the tests run.
inline bool WaitForNext(QSignalSpy& spy, int timeoutMs = 15000) {
  const auto before = spy.count();
  return QTest::qWaitFor([&] { return spy.count() > before; }, timeoutMs);
}

}  // namespace kovra::test
