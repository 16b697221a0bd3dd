#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/ConfinedDirectory.h"
#include "core/common/UniqueFd.h"
#include "core/restore/IRestoreMovedSink.h"

namespace kovra {

// The journal of one restore run on disk, beside the run's stash (R/tmp/restore-stash/<run
// id>.journal), so that a run killed half-way can be undone by the next command. Every step that
// changes the working folder is appended before it is taken: a move of an occupant into the
// stash, and an entry made where nothing stood. A last record says that the restore finished and
// its stash may go. Undoing a step that was journaled but never taken does nothing
// (RestoreRollback), which is what makes writing ahead safe.
//
// Each record goes out with one write(2) and none is flushed: a killed process loses nothing it
// wrote, and a record cut short by the kill belongs to a step that was never taken, so reading
// stops there. What a power cut loses of the journal the stash itself still shows. Paths are kept
// relative to the workspace, so a workspace folder moved since still finds its entries.
//
// The workspace must outlive the journal. One thread at a time.
class RestoreRunJournal final : public IRestoreMovedSink {
 public:
  // What a journal holds.
  struct Contents {
    std::int64_t Items = 0;
    bool Finished = false;
  };

  // Creates the journal as a new file at `relativePath` below `workspace`, with its missing
  // folders. Throws the FileErrors type of the failure; IoError when a file is there already.
  RestoreRunJournal(const ConfinedDirectory& workspace, std::string relativePath);
  RestoreRunJournal(const RestoreRunJournal&) = delete;
  RestoreRunJournal& operator=(const RestoreRunJournal&) = delete;

  // Appends one step (full paths below the workspace). Throws IoError when it cannot be written,
  // and then the step must not be taken; InvalidOperationError for a path outside the workspace.
  void Add(const RestoreMovedItem& item) override;
  // Appends the record that the restore finished. Throws IoError.
  void MarkFinished();

  // Reads the journal at `relativePath` and adds its steps, oldest first and with full paths, to
  // `into`. Reading stops at the first record that is cut short or malformed. Throws the
  // FileErrors type when the file cannot be opened or read (a link or a special file there is
  // refused), and what `into` throws.
  static Contents Read(const ConfinedDirectory& workspace, std::string_view relativePath,
                       IRestoreMovedSink& into);

 private:
  void Append(char tag, std::string_view target, std::string_view stash);

  const ConfinedDirectory& workspace_;
  std::string relativePath_;
  UniqueFd fd_;
};

}  // namespace kovra
