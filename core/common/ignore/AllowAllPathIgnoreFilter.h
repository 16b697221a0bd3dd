#pragma once

#include <memory>

#include "core/common/ignore/IPathIgnoreFilter.h"

namespace kovra {

// The filter of a workspace without ignore rules: nothing is ignored and no hidden folder
// exists, so it offers no traversal hint.
class AllowAllPathIgnoreFilter final : public IPathIgnoreFilter {
 public:
  // The one shared instance; it lives for the whole process.
  static const std::shared_ptr<const AllowAllPathIgnoreFilter>& Instance();

  bool IsIgnored(std::string_view, IgnorePathKind) const override { return false; }
};

}  // namespace kovra
