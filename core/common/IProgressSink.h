#pragma once

namespace kovra {

// Receives progress values from an engine. Engines call Report from their worker threads, so an
// implementation must be thread-safe; it must not throw.
template <class T>
class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  virtual void Report(const T& value) = 0;
};

}  // namespace kovra
