#include "core/repair/operations/RepairSnapshotResolver.h"

#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraErrors.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {

std::string RepairSnapshotResolver::NormalizeSelector(std::string_view selector) {
  return SnapshotSelector::Normalize(selector);
}

bool RepairSnapshotResolver::TryParseAtSelector(std::string_view selector, std::int32_t& index,
                                                std::string& error) {
  index = 0;
  error.clear();
  if (selector.empty() || selector.front() != '@') return false;
  if (selector.size() == 1) {
    error = "Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc.";
    return true;
  }
  const auto parsed = IntegerText::TryParseInt32(selector.substr(1));
  if (!parsed) {
    error = "Invalid snapshot selector '" + std::string(selector) +
            "'. Use '@0' for latest, '@1' for previous, etc.";
  } else if (*parsed < 0) {
    error = "Invalid snapshot selector '" + std::string(selector) + "'. '@N' must be >= 0.";
  } else {
    index = *parsed;
  }
  return true;
}

RepairSnapshotRef RepairSnapshotResolver::Resolve(ManifestDbReader& reader,
                                                  std::string_view workspaceRoot,
                                                  std::string_view space, std::string_view selector,
                                                  std::stop_token stop) {
  if (AsciiText::IsBlank(space)) throw ArgumentError("Space must not be null or empty.", "space");
  if (AsciiText::IsBlank(selector)) {
    throw ArgumentError("Selector must not be null or empty.", "selector");
  }
  const std::string normalized = NormalizeSelector(selector);
  std::int32_t index = 0;
  std::string error;
  TryParseAtSelector(normalized, index, error);
  if (!error.empty()) throw ArgumentError(error, "selector");

  // Extract's wording is the one repair reports too ("... not found in space '<space>'.").
  const auto reference = SnapshotSelector::Parse(normalized, SnapshotSelectorWording::Extract)
                             .ResolveReference(reader, workspaceRoot, space, stop);
  return RepairSnapshotRef{reference.Seq, std::string(space), reference.SnapshotId};
}

}  // namespace kovra
