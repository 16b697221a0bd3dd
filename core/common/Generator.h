#pragma once

#include <coroutine>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

namespace kovra {

// A pull-based stream of values written as a coroutine with co_yield. Nothing runs until the
// first Next(); each Next() resumes the body up to its next co_yield. A failure inside the body
// is rethrown from the Next() that met it, and the stream then ends. Destroying the generator
// early destroys the suspended body, so the body's locals (connections, statements, open files)
// are released exactly as if it had returned. Move-only; one thread consumes it at a time.
//
// A coroutine keeps its parameters for its whole life, so a body takes its arguments by value;
// a pointer or reference it is given must outlive the generator. Bodies yield named locals
// (co_yield std::move(row)), never temporaries: g++ 12 can mishandle a temporary that lives
// across the suspension of a co_yield.
template <class T>
class Generator {
 public:
  struct promise_type {
    std::optional<T> current;
    std::exception_ptr error;

    Generator get_return_object() {
      return Generator(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    template <class U>
    std::suspend_always yield_value(U&& value) {
      current.emplace(std::forward<U>(value));
      return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };

  Generator(Generator&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Generator& operator=(Generator&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;
  ~Generator() {
    if (handle_) handle_.destroy();
  }

  // Advances to the next value: true with Current() set, false at the end. Rethrows the body's
  // failure once; later calls return false.
  bool Next() {
    if (!handle_ || handle_.done()) return false;
    auto& promise = handle_.promise();
    promise.current.reset();
    handle_.resume();
    if (promise.error) {
      std::exception_ptr error = std::exchange(promise.error, nullptr);
      std::rethrow_exception(error);
    }
    return !handle_.done();
  }

  // The value of the last successful Next(); valid until the next call of Next().
  T& Current() { return *handle_.promise().current; }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(Generator* owner) : owner_(owner) { Advance(); }
    T& operator*() const { return owner_->Current(); }
    T* operator->() const { return &owner_->Current(); }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    void operator++(int) { Advance(); }
    bool operator==(std::default_sentinel_t) const { return owner_ == nullptr; }

   private:
    void Advance() {
      if (!owner_->Next()) owner_ = nullptr;
    }
    Generator* owner_ = nullptr;
  };

  // Range-for support; the stream is consumed once.
  Iterator begin() { return Iterator(this); }
  std::default_sentinel_t end() { return {}; }

 private:
  explicit Generator(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

}  // namespace kovra
