#include "cli/host/CliNumberText.h"

#include "core/common/IntegerText.h"

namespace kovra {

std::string CliNumberText::FormatGrouped(std::int64_t value) {
  return IntegerText::FormatGrouped(value);
}

}  // namespace kovra
