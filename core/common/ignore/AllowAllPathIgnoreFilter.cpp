#include "core/common/ignore/AllowAllPathIgnoreFilter.h"

namespace kovra {

const std::shared_ptr<const AllowAllPathIgnoreFilter>& AllowAllPathIgnoreFilter::Instance() {
  static const auto instance = std::make_shared<const AllowAllPathIgnoreFilter>();
  return instance;
}

}  // namespace kovra
