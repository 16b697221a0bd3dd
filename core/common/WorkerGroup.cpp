/*
 * Wraps the work of each thread so that an exception leaving it becomes a stop request for the
 * group and, unless it means cancellation, the stored failure. Workers only record; Join rethrows
 * on the owner's thread after waiting for them. Start, Join and the destructor share the thread
 * list without a lock, which is why they stay on one thread, while the failure has its own mutex.
 */
#include "core/common/WorkerGroup.h"

#include <cerrno>
#include <system_error>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

// Starts left before the injected failure; negative when no failure is injected.
std::atomic<int> g_startsBeforeInjectedFailure{-1};

// With 2, two starts count down to 0 and the third throws, as do later ones because 0 is not
// lowered. A lost exchange reloads `left` and tries again.
void ThrowIfStartFailureInjected() {
  int left = g_startsBeforeInjectedFailure.load();
  while (left >= 0) {
    if (left == 0) {
      throw std::system_error(EAGAIN, std::generic_category());
    }
    if (g_startsBeforeInjectedFailure.compare_exchange_weak(left, left - 1)) return;
  }
}

}  // namespace

WorkerGroup::WorkerGroup(std::string name, std::stop_token outer)
    : WorkerGroup(ThreadNamed{}, "a worker thread of the " + name + " pipeline", std::move(outer)) {}

// The callback points at stop_, so stop_ must be constructed before link_. If `outer` is already
// stopped, the callback runs during construction.
WorkerGroup::WorkerGroup(ThreadNamed, std::string threadName, std::stop_token outer)
    : threadName_(std::move(threadName)), link_(std::move(outer), ForwardStop{&stop_}) {}

WorkerGroup WorkerGroup::ForHostThread(std::string thread) {
  return WorkerGroup(ThreadNamed{}, std::move(thread), {});
}

WorkerGroup::~WorkerGroup() {
  if (!joined_) RequestStop();
  WaitForAll();
}

void WorkerGroup::Start(Work work) {
  auto body = [this, work = std::move(work)] {
    try {
      work(Token());
    } catch (const OperationCanceledError&) {
      RequestStop();
    } catch (...) {
      Fail(std::current_exception());
    }
  };
  try {
    // Room first: a started thread must never be dropped unjoined by a failing push_back.
    threads_.reserve(threads_.size() + 1);
    ThrowIfStartFailureInjected();
    threads_.emplace_back(std::move(body));
  } catch (const std::system_error& error) {
    RequestStop();
    throw ThreadStartError("Failed to start " + threadName_ + ": " + error.what() + ".");
  } catch (...) {
    RequestStop();
    throw;
  }
}

void WorkerGroup::StartMany(int count, const Work& work) {
  for (int i = 0; i < count; ++i) Start(work);
}

void WorkerGroup::Fail(std::exception_ptr error) noexcept {
  {
    std::lock_guard lock(failureMutex_);
    // Under the mutex the first error wins; a second worker failing meanwhile only repeats the
    // stop request.
    if (!failure_) {
      failure_ = std::move(error);
      failed_.store(true, std::memory_order_release);
    }
  }
  RequestStop();
}

void WorkerGroup::Join() {
  WaitForAll();
  joined_ = true;
  std::lock_guard lock(failureMutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void WorkerGroup::WaitForAll() noexcept {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

WorkerGroup::StartFailureForTesting::StartFailureForTesting(int startsBeforeFailure) {
  g_startsBeforeInjectedFailure.store(startsBeforeFailure < 0 ? 0 : startsBeforeFailure);
}

WorkerGroup::StartFailureForTesting::~StartFailureForTesting() {
  g_startsBeforeInjectedFailure.store(-1);
}

}  // namespace kovra
