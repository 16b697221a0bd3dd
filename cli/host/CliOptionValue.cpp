#include "cli/host/CliOptionValue.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"

namespace kovra {

std::optional<std::string> CliOptionValue::Assign(std::optional<std::string>& target,
                                                  std::string_view name,
                                                  const std::string& value) {
  if (target) return fmt::format("{} can be specified only once.", name);
  if (AsciiText::IsBlank(value)) return fmt::format("{} requires a non-blank value.", name);
  target = value;
  return std::nullopt;
}

std::optional<std::string> CliOptionValue::Once(bool& seen, std::string_view name) {
  if (seen) return fmt::format("{} can be specified only once.", name);
  seen = true;
  return std::nullopt;
}

}  // namespace kovra
