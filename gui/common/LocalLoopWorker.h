#pragma once

#include <functional>

namespace kovra::gui {

// Runs blocking work (file copies, folder walks) on a thread of its own while the calling UI
// thread keeps its windows alive in a local event loop, the way CommandService::Run waits for a
// child. Whatever the work posts to the UI thread meanwhile (progress lines, with
// QMetaObject::invokeMethod) is handled in that loop, in posting order and before Run returns.
// Returns when the work has ended; an exception of the work is thrown again here. UI thread.
class LocalLoopWorker {
 public:
  static void Run(const std::function<void()>& work);
};

}  // namespace kovra::gui
