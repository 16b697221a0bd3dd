#pragma once

#include "core/common/KovraErrors.h"

namespace kovra {

// A one-path comparison refused for a reason the user can act on (a path given as a side, a bad
// selector, a path outside the workspace, a snapshot not finalized). The comparison services turn
// it into a result whose message is "Error: " and this message.
class DiffVariantUserException : public InvalidOperationError {
 public:
  using InvalidOperationError::InvalidOperationError;
};

}  // namespace kovra
