#pragma once

#include <QCoreApplication>
#include <QThreadPool>

namespace kovra::test {

// Lets every read started on the global thread pool end and hands its outcome to the UI thread,
// including reads that an outcome starts in turn (a filled combo that refreshes a preview).
inline void SettleBackgroundReads() {
  do {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
}

}  // namespace kovra::test
