#pragma once

#include <stop_token>

#include "core/common/KovraErrors.h"

namespace kovra {

// Throws OperationCanceledError when cancellation was requested on `stop`.
inline void ThrowIfCancellationRequested(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

}  // namespace kovra
