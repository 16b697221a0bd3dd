#pragma once

#include <string>

namespace kovra {

// One path checked between two sides ("." the working folder, or a snapshot selector).
struct DiffFileRequest {
  std::string WorkspaceRoot;
  std::string SpaceName;  // where snapshot selectors are resolved
  std::string LeftRef;
  std::string RightRef;
  std::string Path;  // workspace-relative, as typed

  bool operator==(const DiffFileRequest&) const = default;
};

}  // namespace kovra
