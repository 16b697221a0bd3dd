#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {

// A multi-producer, multi-consumer queue bounded in items and, optionally, in a weight such as
// bytes. Producers block while it is full, consumers while it is empty; both wake when the
// channel is completed or when their stop token is requested, so a pipeline whose worker fails
// can always be torn down: the failing side completes the channel (or requests stop on the shared
// source) and nobody stays blocked. Thread-safe; not copyable.
template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t maxItems,
                          std::size_t maxWeight = std::numeric_limits<std::size_t>::max())
      : maxItems_(maxItems == 0 ? 1 : maxItems), maxWeight_(maxWeight) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  // Blocks while the channel is full. An item heavier than the whole budget is let in when the
  // channel holds no weight, so it can never block forever. Returns false (dropping the item)
  // when the channel was completed; throws OperationCanceledError when `stop` is requested first.
  bool Send(T item, std::stop_token stop = {}, std::size_t weight = 0) {
    std::unique_lock lock(mutex_);
    const bool woke = WaitCounted(notFull_, waitingProducers_, lock, stop, [&] {
      return completed_ || (items_.size() < maxItems_ &&
                            (weight_ == 0 || weight_ + weight <= maxWeight_));
    });
    if (!woke) throw OperationCanceledError();
    if (completed_) return false;
    items_.emplace_back(std::move(item), weight);
    weight_ += weight;
    WakeConsumer();
    return true;
  }

  // Sends the items of `items` in order, each with its weight, taking the lock once for as many
  // as fit at a time and waking one consumer per such run, so a producer with many small items
  // does not pay a hand-off per item, nor a wake-up of every idle consumer per run; a consumer
  // that leaves items behind wakes the next. Blocks like Send while the channel is full. Returns false
  // (dropping the items not yet sent) when the channel was completed; throws
  // OperationCanceledError when `stop` is requested first. `items` is left empty.
  bool SendMany(std::vector<std::pair<T, std::size_t>>& items, std::stop_token stop = {}) {
    std::size_t next = 0;
    while (next < items.size()) {
      std::unique_lock lock(mutex_);
      const bool woke = WaitCounted(notFull_, waitingProducers_, lock, stop, [&] {
        return completed_ || (items_.size() < maxItems_ &&
                              (weight_ == 0 || weight_ + items[next].second <= maxWeight_));
      });
      if (!woke) throw OperationCanceledError();
      if (completed_) {
        items.clear();
        return false;
      }
      do {
        weight_ += items[next].second;
        items_.push_back(std::move(items[next]));
        ++next;
      } while (next < items.size() && items_.size() < maxItems_ &&
               weight_ + items[next].second <= maxWeight_);
      WakeConsumer();
    }
    items.clear();
    return true;
  }

  // Blocks while the channel is empty and not completed. Returns nullopt once the channel is
  // completed and drained; if it was completed with an error, rethrows that error instead.
  // Throws OperationCanceledError when `stop` is requested first.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const bool woke = WaitCounted(notEmpty_, waitingConsumers_, lock, stop,
                                  [&] { return completed_ || !items_.empty(); });
    if (!woke) {
      // This consumer may have been the one woken for the items; another must take them.
      if (!items_.empty()) WakeConsumer();
      throw OperationCanceledError();
    }
    if (items_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return std::nullopt;
    }
    return PopLocked();
  }

  // Blocks like Receive until an item is ready, then moves ready items to the end of `out` under
  // one lock, up to `maxItems` and, after the first item, up to `maxWeight` in all, and wakes
  // blocked producers once, so a consumer that drains in bulk does not pay a wake-up per item.
  // Items taken leave the channel's weight budget, so the weight a consumer holds is its own to
  // bound. Returns false once the channel is completed and drained (rethrowing the completion
  // error, if any); throws OperationCanceledError when `stop` is requested first.
  bool ReceiveBatch(std::vector<T>& out, std::size_t maxItems,
                    std::size_t maxWeight = std::numeric_limits<std::size_t>::max(),
                    std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const bool woke = WaitCounted(notEmpty_, waitingConsumers_, lock, stop,
                                  [&] { return completed_ || !items_.empty(); });
    if (!woke) {
      // This consumer may have been the one woken for the items; another must take them.
      if (!items_.empty()) WakeConsumer();
      throw OperationCanceledError();
    }
    if (items_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    std::size_t takenWeight = 0;
    for (std::size_t taken = 0; taken < maxItems && !items_.empty(); ++taken) {
      auto& [item, weight] = items_.front();
      if (taken > 0 && takenWeight + weight > maxWeight) break;
      takenWeight += weight;
      out.push_back(std::move(item));
      weight_ -= weight;
      items_.pop_front();
    }
    if (!items_.empty()) WakeConsumer();
    WakeProducers();
    return true;
  }

  // Takes an item if one is ready; never blocks.
  std::optional<T> TryReceive() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return PopLocked();
  }

  // No more items will be sent. Items already queued can still be received. The first
  // completion wins; later calls change nothing. Wakes every blocked producer and consumer.
  void Complete(std::exception_ptr error = nullptr) {
    std::lock_guard lock(mutex_);
    if (completed_) return;
    completed_ = true;
    error_ = std::move(error);
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  bool IsCompleted() const {
    std::lock_guard lock(mutex_);
    return completed_;
  }

  // How many items wait to be received; already stale when it returns, so only a hint.
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  T PopLocked() {
    auto [item, weight] = std::move(items_.front());
    items_.pop_front();
    weight_ -= weight;
    if (!items_.empty()) WakeConsumer();
    WakeProducers();
    return std::move(item);
  }

  // Waits on `condition` until `ready`, counted in `waiting`, so that a change no thread waits
  // for wakes nobody: a notification takes the condition's own lock even when nobody sleeps on
  // it, and every pass through the channel made one or two. The count changes under mutex_, so a
  // thread about to wait sees the change it would have been woken for.
  template <class Ready>
  bool WaitCounted(std::condition_variable_any& condition, std::size_t& waiting,
                   std::unique_lock<std::mutex>& lock, std::stop_token& stop, Ready ready) {
    if (ready()) return true;
    ++waiting;
    const bool woke = condition.wait(lock, stop, ready);
    --waiting;
    return woke;
  }

  void WakeConsumer() {
    if (waitingConsumers_ > 0) notEmpty_.notify_one();
  }

  void WakeProducers() {
    if (waitingProducers_ > 0) notFull_.notify_all();
  }

  const std::size_t maxItems_;
  const std::size_t maxWeight_;
  mutable std::mutex mutex_;
  std::condition_variable_any notFull_;
  std::condition_variable_any notEmpty_;
  std::deque<std::pair<T, std::size_t>> items_;
  std::size_t weight_ = 0;
  std::size_t waitingProducers_ = 0;
  std::size_t waitingConsumers_ = 0;
  bool completed_ = false;
  std::exception_ptr error_;
};

}  // namespace kovra
