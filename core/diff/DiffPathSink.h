#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kovra {

// One result path list of a tree comparison: filled by the engine, then read by the command as
// often as it needs (every ForEach starts again at the first path). Used by one thread at a time.
class DiffPathSink {
 public:
  virtual ~DiffPathSink() = default;
  virtual void Add(std::string path) = 0;
  virtual std::size_t Count() = 0;
  // Throws ArgumentOutOfRangeError ("index") outside 0 to Count() - 1.
  virtual std::string At(std::size_t index) = 0;
  virtual void ForEach(const std::function<void(const std::string&)>& visit) = 0;
};

}  // namespace kovra
