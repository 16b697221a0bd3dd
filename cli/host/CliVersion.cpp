#include "cli/host/CliVersion.h"

#include "core/common/AsciiText.h"

namespace kovra {

std::string CliVersion::Text() {
#ifdef KOVRA_VERSION
  const std::string_view embedded = AsciiText::Trim(KOVRA_VERSION);
  if (!embedded.empty()) return std::string(embedded);
#endif
  return "unknown";
}

}  // namespace kovra
