#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace kovra {

// The folder of a snapshot that is being made, R/snapshots/<space>/<id> with its note.md: a save
// and a fuse create it before the snapshot's row exists and remove it again unless the snapshot
// was committed. The id is a new one for the workspace and space (strictly increasing
// milliseconds). Only a folder made here is ever removed: a folder of that name that exists
// already is an error, never taken over. From before the folder is made until it is kept or
// removed, its id is marked (NewSnapshotMarkers), so a killed run's folder is known for one.
// Owner's thread.
class NewSnapshotFolder {
 public:
  // Makes the id, then the folder (the space's folder must exist and is reached without following
  // links) and its note: the message with a byte-order mark and CRLF line ends, or an empty note
  // with a byte-order mark. IoError "Failed to create the snapshot folder '<path>': <reason>."
  // and the note's errors (OperationCanceledError included), after removing what was made; the
  // marker's errors before anything is made;
  // ArgumentError for an invalid space name.
  NewSnapshotFolder(const std::string& workspaceRoot, const std::string& space,
                    const std::optional<std::string>& message, std::stop_token stop);
  // Removes the folder unless kept; never throws.
  ~NewSnapshotFolder();
  NewSnapshotFolder(const NewSnapshotFolder&) = delete;
  NewSnapshotFolder& operator=(const NewSnapshotFolder&) = delete;

  const std::string& SnapshotId() const noexcept { return snapshotId_; }
  const std::string& Path() const noexcept { return path_; }
  const std::string& NotePath() const noexcept { return notePath_; }

  // The snapshot is committed: the folder stays, and its marker goes.
  void Keep() noexcept;
  // Removes the folder and everything in it now, never following a link, unless kept; what
  // cannot be removed is left for the next save's recovery. Never throws.
  void Remove() noexcept;

 private:
  std::string workspaceRoot_;
  std::string snapshotId_;
  std::string path_;
  std::string notePath_;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace kovra
