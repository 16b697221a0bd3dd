#pragma once

#include <exception>
#include <string>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

// The failure an export step hands on: InvalidOperationError `message` with `cause` nested, as a
// step's own throw_with_nested would make it, for steps that end in a callback.
inline std::exception_ptr CompareExportFailure(const std::exception_ptr& cause, const std::string& message) {
  try {
    try {
      std::rethrow_exception(cause);
    } catch (...) {
      std::throw_with_nested(InvalidOperationError(message));
    }
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace kovra::gui
