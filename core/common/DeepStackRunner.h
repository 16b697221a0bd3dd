#pragma once

#include <cstddef>
#include <functional>

namespace kovra {

// Runs a deeply recursive piece of work on a thread of its own whose stack is as large as the
// work needs, and waits for it: the caller's thread (often the main thread, 8 MiB) keeps its own
// stack. Whatever `action` throws is rethrown to the caller. The caller's thread blocks until
// the action ends, so the action may use anything the caller owns, including objects that only
// one thread may use at a time. Failure to start the thread is an IoError.
class DeepStackRunner {
 public:
  static void Run(std::size_t stackBytes, const std::function<void()>& action);
};

}  // namespace kovra
