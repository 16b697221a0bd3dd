#pragma once

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/diff/DiffPathSink.h"

namespace kovra {

// A result path list held in memory.
class MemoryStringList final : public DiffPathSink {
 public:
  void Add(std::string path) override { paths_.push_back(std::move(path)); }
  std::size_t Count() override { return paths_.size(); }
  std::string At(std::size_t index) override {
    if (index >= paths_.size()) {
      throw ArgumentOutOfRangeError("Index is outside the list of paths.", "index");
    }
    return paths_[index];
  }
  void ForEach(const std::function<void(const std::string&)>& visit) override {
    for (const auto& path : paths_) visit(path);
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace kovra
