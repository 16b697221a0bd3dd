#include "core/activity/ActivityStatus.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"

namespace kovra {

bool ActivityStatus::HasPrunedPrefix() const {
  return !AsciiText::IsBlank(RetainedFromId) || PrunedUntilUtcTicks > 0;
}

std::string ActivityStatus::ToString() const {
  return fmt::format(
      "ActivityStatus {{ WorkspaceRoot = {}, DatabasePath = {}, SettingsPath = {}, Enabled = {}, "
      "Entries = {}, HeadId = {}, HeadHash = {}, RetainedFromId = {}, RetainedFromPrevHash = {}, "
      "PrunedUntilUtcTicks = {}, DatabaseBytes = {}, Settings = {}, HasPrunedPrefix = {} }}",
      WorkspaceRoot, DatabasePath, SettingsPath, Enabled ? "True" : "False", Entries, HeadId,
      HeadHash, RetainedFromId, RetainedFromPrevHash, PrunedUntilUtcTicks, DatabaseBytes,
      Settings ? "ActivitySettings" : "", HasPrunedPrefix() ? "True" : "False");
}

}  // namespace kovra
