#include "core/common/scan/ListedFolder.h"

namespace kovra {

ListedFolder::ListedFolder(UniqueDir listing, std::shared_ptr<Counter> held) noexcept
    : listing_(std::move(listing)), held_(std::move(held)) {
  if (held_) held_->fetch_add(1);
}

ListedFolder::~ListedFolder() {
  if (held_) held_->fetch_sub(1);
}

}  // namespace kovra
