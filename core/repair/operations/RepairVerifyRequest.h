#pragma once

#include <string>

namespace kovra {

// What `repair verify` asks for. An immutable value.
struct RepairVerifyRequest {
  std::string WorkspaceRoot;
  std::string Space;
  std::string Selector;

  bool operator==(const RepairVerifyRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
