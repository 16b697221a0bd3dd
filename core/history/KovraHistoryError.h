#pragma once

#include "core/common/KovraErrors.h"

namespace kovra {

// History cannot answer: the repository is not initialized or has no manifest.db.
class KovraHistoryError : public KovraError {
 public:
  using KovraError::KovraError;
};

// History does not know the snapshot: its folder is missing or its row is not complete.
class KovraHistoryNotFoundError : public KovraHistoryError {
 public:
  using KovraHistoryError::KovraHistoryError;
};

}  // namespace kovra
