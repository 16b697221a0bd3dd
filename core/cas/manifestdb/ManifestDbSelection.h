#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kovra {

// The paths a caller wants from a snapshot (extract, restore, validation, comparison). Each path
// is cleaned by ManifestDbPath::NormalizeRelPath; a directory selects everything under it. An
// empty selection (both lists absent or empty) selects the whole snapshot. An immutable value.
struct ManifestDbSelection {
  std::optional<std::vector<std::string>> Files;
  std::optional<std::vector<std::string>> Dirs;

  bool IsEmpty() const {
    return (!Files || Files->empty()) && (!Dirs || Dirs->empty());
  }

  bool operator==(const ManifestDbSelection&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
