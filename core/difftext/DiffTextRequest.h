#pragma once

#include <string>

#include "core/difftext/DiffTextOptions.h"

namespace kovra {

// One file compared between two sides ("." the working folder, or a snapshot selector).
struct DiffTextRequest {
  std::string WorkspaceRoot;
  std::string SpaceName;  // where snapshot selectors are resolved
  std::string LeftRef;
  std::string RightRef;
  std::string Path;  // workspace-relative, as typed
  DiffTextOptions Options;

  bool operator==(const DiffTextRequest&) const = default;
};

}  // namespace kovra
