#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The names under which kovra writes something before it takes its final name, made and
// recognised here only. Each ends in 32 hexadecimal digits of KovraUuid::NewGuidHex, so no name
// a user would choose is taken for one, and every such name found where its writer is not running
// belongs to a run that was killed before its rename. Stateless; any thread.
//
// - ".<target>.<32 hex>.tmp": a durable replace of the file `target` beside it (SmallTextFile:
//   notes, settings, pointers, the files init writes).
// - ".kovra-<32 hex>.tmp": a file ExtractExecutor writes beside its path in the working folder
//   before renaming it there (restore).
// - ".<output>.kovra-extract-<32 hex>": an extract's staging folder beside its output folder
//   (ExtractOutputStaging).
// - "__tmp_rename_<32 hex>": a space's snapshot folder while a rename moves it (SpaceService).
// - "<snapshot id>_<32 hex>": a deleted snapshot's trash root when one of that id is in the trash
//   already (SnapshotDeleteService).
class TemporaryFileNames {
 public:
  static std::string ForReplaceOf(std::string_view target);
  // Whether `name` is a replace's temporary name of `target` (of any target when it is empty).
  static bool IsReplaceOf(std::string_view name, std::string_view target);
  static bool IsReplace(std::string_view name) { return IsReplaceOf(name, {}); }

  static std::string ForWrittenFile();
  static bool IsWrittenFile(std::string_view name);

  static std::string ForExtractStaging(std::string_view output);
  static bool IsExtractStaging(std::string_view name);

  static std::string ForSpaceRename();
  // Whether `name` is a single name that begins as a rename's name does.
  static bool IsSpaceRename(std::string_view name);

  static std::string ForTrashRootBeside(std::string_view trashRoot);
  // The snapshot id part of a trash root's name made by ForTrashRootBeside; the name itself when
  // it is not one.
  static std::string_view TrashRootStem(std::string_view name);
};

}  // namespace kovra
