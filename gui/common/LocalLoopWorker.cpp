#include "gui/common/LocalLoopWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <exception>
#include <thread>

namespace kovra::gui {

void LocalLoopWorker::Run(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr failure;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    // Queued behind everything the work posted, so that all of it is handled before Run returns.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // At least once: the quit comes after all the work posted, even when the work is already done.
  do {
    if (loop.exec() != 0) break;  // the application is quitting: nested loops return at once
  } while (!done);
  worker.join();
  // The quit (and anything posted after the loop ended) must not outlive `loop`.
  QCoreApplication::removePostedEvents(&loop);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kovra::gui
