#include "core/activity/ActivityEntry.h"

#include <fmt/format.h>

namespace kovra {

std::string ActivityEntry::ShortId(int chars) const {
  if (chars < 1) return {};
  std::string compact;
  compact.reserve(Id.size());
  for (const char c : Id) {
    if (c != '-') compact.push_back(c);
  }
  if (compact.size() > static_cast<std::size_t>(chars)) compact.resize(static_cast<std::size_t>(chars));
  return compact;
}

std::string ActivityEntry::ToString() const {
  return fmt::format(
      "ActivityEntry {{ Id = {}, StartedUtcTicks = {}, EndedUtcTicks = {}, DurationMs = {}, "
      "CommandLine = {}, Result = {}, ExitCode = {}, ErrorMessage = {}, PrevHash = {}, "
      "EntryHash = {} }}",
      Id, StartedUtcTicks, EndedUtcTicks, DurationMs, CommandLine, Result, ExitCode,
      ErrorMessage.value_or(""), PrevHash, EntryHash);
}

}  // namespace kovra
