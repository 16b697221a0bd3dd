#pragma once

#include <string>

namespace kovra {

// The folder of a snapshot that never completed holds its note and nothing else (a note's
// temporary file at most). Only such a folder may be removed without asking anyone: a folder that
// holds anything more may be a user's files or a snapshot whose row was lost, and stays.
class NoteOnlySnapshotFolder {
 public:
  // Removes the folder `snapshotId` below the space folder `spaceFd` when it holds only its note;
  // true when it went. Never follows a link: the folder is opened with O_NOFOLLOW and its entries
  // are unlinked through that descriptor. Never throws.
  static bool RemoveIfOnlyNote(int spaceFd, const std::string& snapshotId) noexcept;
  // Whether RemoveIfOnlyNote would remove the folder; changes nothing. Never throws.
  static bool HoldsOnlyNote(int spaceFd, const std::string& snapshotId) noexcept;
};

}  // namespace kovra
