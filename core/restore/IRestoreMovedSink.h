#pragma once

#include "core/restore/RestoreMovedItem.h"

namespace kovra {

// Where the stash operations record what they moved.
class IRestoreMovedSink {
 public:
  virtual ~IRestoreMovedSink() = default;
  virtual void Add(const RestoreMovedItem& item) = 0;
};

}  // namespace kovra
