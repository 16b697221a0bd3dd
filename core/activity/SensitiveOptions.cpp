#include "core/activity/SensitiveOptions.h"

#include "core/common/AsciiText.h"

namespace kovra {

bool SensitiveOptions::IsSaveMessageOption(std::string_view argument) {
  return AsciiText::EqualsIgnoreCase(argument, "-m") ||
         AsciiText::EqualsIgnoreCase(argument, "--message");
}

bool SensitiveOptions::IsFuseMessageOption(std::string_view argument) {
  return argument == "-m" || AsciiText::EqualsIgnoreCase(argument, "--message");
}

std::optional<std::size_t> SensitiveOptions::AttachedMessageOptionLength(
    std::string_view argument) {
  constexpr std::string_view kLong = "--message=";
  if (argument.size() >= kLong.size() &&
      AsciiText::EqualsIgnoreCase(argument.substr(0, kLong.size()), kLong)) {
    return kLong.size();
  }
  if (argument.size() > 2 && AsciiText::EqualsIgnoreCase(argument.substr(0, 2), "-m")) {
    return 2;
  }
  return std::nullopt;
}

bool SensitiveOptions::IsNoteTextAction(std::string_view argument) {
  return AsciiText::EqualsIgnoreCase(argument, "append") ||
         AsciiText::EqualsIgnoreCase(argument, "overwrite");
}

}  // namespace kovra
