#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <utility>

namespace kovra::gui {

// Runs a read on the global thread pool and hands its outcome to the UI thread: `apply` gets the
// result, or `failed` the exception the read threw. Neither runs when `context` was destroyed
// before the outcome arrived, so a closed window never sees the read it started. Call on the UI
// thread; `read` must only touch what it captured by value (copies or shared owners).
class BackgroundRead {
 public:
  template <typename Read, typename Apply, typename Failed>
  static void Start(QObject* context, Read read, Apply apply, Failed failed) {
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, read = std::move(read), apply = std::move(apply),
                                          failed = std::move(failed)]() mutable {
      try {
        auto result = read();
        Post(guard, [guard, apply = std::move(apply), result = std::move(result)]() mutable {
          if (guard) apply(std::move(result));
        });
      } catch (...) {
        Post(guard, [guard, failed = std::move(failed), error = std::current_exception()]() mutable {
          if (guard) failed(error);
        });
      }
    });
  }

  // Runs `call` on the UI thread later, unless the guarded object was destroyed by then. Any
  // thread, with a guard made on the UI thread; for a read that hands on several partial results.
  template <typename Call>
  static void PostIfAlive(const QPointer<QObject>& guard, Call call) {
    Post(guard, [guard, call = std::move(call)]() mutable {
      if (guard) call();
    });
  }

 private:
  // Queued on the application object, which outlives every window; the guard is checked there.
  template <typename Call>
  static void Post(const QPointer<QObject>&, Call call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
  }
};

}  // namespace kovra::gui
