/*
 * Writes entry kinds and whole entries as text, the entry form calling the kind form for its Kind
 * field.
 */
#include "core/common/scan/WorkingFolderEntry.h"

#include <fmt/format.h>

#include "core/common/UtcTicks.h"

namespace kovra {

std::string_view ToString(WorkingFolderEntryKind kind) {
  switch (kind) {
    case WorkingFolderEntryKind::RegularFile:
      return "RegularFile";
    case WorkingFolderEntryKind::RealDirectory:
      return "RealDirectory";
    case WorkingFolderEntryKind::SymlinkFile:
      return "SymlinkFile";
    case WorkingFolderEntryKind::SymlinkDirectory:
      return "SymlinkDirectory";
    case WorkingFolderEntryKind::SymlinkUnknown:
      return "SymlinkUnknown";
    case WorkingFolderEntryKind::SpecialFile:
      return "SpecialFile";
    case WorkingFolderEntryKind::Hardlink:
      return "Hardlink";
  }
  // Reached only by a number cast to the enum that matches no member.
  return "Unknown";
}

// The qualified call is needed because this member hides the free ToString. An absent LinkTarget
// or SpecialKind prints as empty text, just like an empty one, and Folder is left out.
std::string WorkingFolderEntry::ToString() const {
  return fmt::format(
      "WorkingFolderEntry {{ LogicalPath = {}, PhysicalPath = {}, Kind = {}, Length = {}, "
      "LastWriteTimeUtc = {}, LinkTarget = {}, SpecialKind = {} }}",
      LogicalPath, PhysicalPath, kovra::ToString(Kind), Length,
      UtcTicks::FormatRoundTrip(LastWriteTimeUtc), LinkTarget.value_or(""),
      SpecialKind.value_or(""));
}

}  // namespace kovra
