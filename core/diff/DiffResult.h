#pragma once

#include <cstdint>
#include <memory>

#include "core/diff/DiffPathSink.h"
#include "core/diff/MemoryStringList.h"

namespace kovra {

// The outcome of one tree comparison. The counts are always complete; the lists hold at most the
// options' list limit together. The holder owns the lists: a disk-backed list deletes its file
// when the last reference goes. Lists that were not collected are one shared empty list.
struct DiffResult {
  std::shared_ptr<DiffPathSink> RightOnlyPaths = EmptyList();
  std::shared_ptr<DiffPathSink> LeftOnlyPaths = EmptyList();
  std::shared_ptr<DiffPathSink> ChangedPaths = EmptyList();
  std::shared_ptr<DiffPathSink> MtimeChangedPaths = EmptyList();
  std::int32_t MtimeChanged = 0;
  bool Truncated = false;
  std::int32_t RightOnly = 0;
  std::int32_t LeftOnly = 0;
  std::int32_t Changed = 0;
  std::int32_t Unchanged = 0;

  // Nothing is ever added to it: every sink the engines fill is a fresh one.
  static std::shared_ptr<DiffPathSink> EmptyList() {
    static const std::shared_ptr<DiffPathSink> empty = std::make_shared<MemoryStringList>();
    return empty;
  }
};

}  // namespace kovra
