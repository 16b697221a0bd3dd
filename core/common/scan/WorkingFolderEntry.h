#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/common/scan/ListedFolder.h"
#include "core/common/scan/WorkingFolderEntryKind.h"

namespace kovra {

// One entry of the working-folder scan. A value type.
struct WorkingFolderEntry {
  // The SpecialKind values of a SpecialFile entry; each names the reason the entry cannot be
  // saved, so consumers count skipped entries by it.
  static constexpr const char* kFifo = "fifo";
  static constexpr const char* kCharDevice = "char_device";
  static constexpr const char* kBlockDevice = "block_device";
  static constexpr const char* kSocket = "socket";
  static constexpr const char* kOther = "other";
  // A name that is not valid UTF-8: it is reported under its own bytes, never under a changed
  // name, and a folder of such a name is not entered.
  static constexpr const char* kInvalidUtf8Name = "invalid_utf8_name";
  // A link whose target text is not valid UTF-8: storing a changed target would restore a
  // different link.
  static constexpr const char* kInvalidUtf8LinkTarget = "invalid_utf8_link_target";
  // An entry deleted after its folder was listed, found gone by its lstat; and a folder found
  // gone when its listing was opened (its own folder entry and "__dir_enter" came before, and no
  // "__dir_exit" follows). Neither is saved.
  static constexpr const char* kVanished = "vanished";
  static constexpr const char* kVanishedFolder = "vanished_folder";
  // A file that stands there as a link, folder, FIFO or socket when it is opened to be read.
  static constexpr const char* kNoLongerAFile = "no_longer_a_file";
  // An entry whose path is too long for the system to reach it by (ENAMETOOLONG), and a folder
  // whose listing cannot be opened for that reason (reported like a vanished folder). Neither
  // is saved.
  static constexpr const char* kPathTooLong = "path_too_long";
  static constexpr const char* kPathTooLongFolder = "path_too_long_folder";
  // The SpecialKind values of the RealDirectory entries that open and close a folder's contents.
  static constexpr const char* kDirEnter = "__dir_enter";
  static constexpr const char* kDirExit = "__dir_exit";

  // Relative to the walk root, "/"-separated, no leading "/"; "" for the root's boundaries.
  // Names are kept byte for byte: a "\" is part of a name.
  std::string LogicalPath;
  std::string PhysicalPath;  // absolute path on disk
  WorkingFolderEntryKind Kind = WorkingFolderEntryKind::RegularFile;
  // The Length of a RegularFile a walk left its reader to look at (WorkingFolderFileSource::
  // FileLooks::Reader): its size and time are those of the file the reader opens.
  static constexpr std::int64_t kLeftToReader = -1;

  std::int64_t Length = 0;            // bytes, for RegularFile and Hardlink; else 0
  std::int64_t LastWriteTimeUtc = 0;  // ticks, for RegularFile and Hardlink; else 0
  std::optional<std::string> LinkTarget;   // the link's text as stored, for the link kinds
  std::optional<std::string> SpecialKind;  // see the constants above
  // For RegularFile and Hardlink entries of a walk: the folder they were listed in, still open,
  // to open the file from by its name (the last segment of PhysicalPath). Null for the other
  // kinds, for a single probed entry, and when the walk holds as many folders open as it may.
  std::shared_ptr<const ListedFolder> Folder;

  // Entries are equal when they describe the same thing; how to reach it (Folder) is not part
  // of that.
  bool operator==(const WorkingFolderEntry& other) const {
    return LogicalPath == other.LogicalPath && PhysicalPath == other.PhysicalPath &&
           Kind == other.Kind && Length == other.Length &&
           LastWriteTimeUtc == other.LastWriteTimeUtc && LinkTarget == other.LinkTarget &&
           SpecialKind == other.SpecialKind;
  }

  bool IsDirectoryEnter() const { return SpecialKind && *SpecialKind == kDirEnter; }
  bool IsDirectoryExit() const { return SpecialKind && *SpecialKind == kDirExit; }
  // "WorkingFolderEntry { LogicalPath = a, PhysicalPath = /w/a, Kind = RegularFile, ... }".
  std::string ToString() const;
};

}  // namespace kovra
