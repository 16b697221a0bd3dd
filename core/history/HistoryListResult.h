#pragma once

#include <string>
#include <vector>

#include "core/history/HistoryItem.h"

namespace kovra {

// `Space` is the listed space, or "*" when all spaces were listed; items newest id first.
struct HistoryListResult {
  std::string Space;
  std::vector<HistoryItem> Items;
};

}  // namespace kovra
