#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/UniqueFd.h"
#include "core/restore/IRestoreMovedSink.h"

namespace kovra {

// The journal of one restore run on disk, beside the run's stash (R/tmp/restore-stash/<run
// id>.journal), so that a run killed half-way can be undone by the next command. Every move of an
// occupant into the stash is appended before it is taken, with the occupant's identity; every
// entry the run is about to write is appended before the write, and its identity once it is made.
// A last record says that the restore finished and its stash may go. The undo (RestoreRollback)
// touches an entry only while its identity matches, so a step journaled but never taken, or an
// entry changed since, is left alone, which is what makes writing ahead safe.
//
// The file starts with a line naming its format; a record is a tag, the length of its path (32
// bits, little-endian), the identity (RestoreEntryIdentity's encoded form) for a move and a made
// entry, or the 64 hex digits of a file's expected content, and the workspace-relative path. A
// move's stash path is not stored: it is always the run's stash folder joined with the path. Each
// record goes out with one write(2) and none is flushed on its own (the restore's one flush of the
// file system takes them with its entries): a killed process loses nothing it wrote, and a record
// cut short by the kill belongs to a step that was never taken, so reading stops there. A record
// lost to a power cut can only keep an entry in place, never have one removed.
//
// The content a file is about to be written with is journaled too, so that a file the run wrote
// but was killed before it journaled the identity of is still known as the run's by its content.
//
// A journal is a repository file and so untrusted: reading it tells whether it can be applied at
// all (Contents::Distrust). The workspace must outlive the journal; Add may be called from
// several threads at once.
class RestoreRunJournal final : public IRestoreMovedSink {
 public:
  // What a journal holds.
  struct Contents {
    std::int64_t Items = 0;
    bool Finished = false;
    // Why no step of it may be applied, for a journal of an older format, a damaged or crafted
    // one, or a path a restore never writes; none for a journal that can be applied.
    std::optional<std::string> Distrust;
  };

  // Creates the journal as a new file at `relativePath` below `workspace`, with its missing
  // folders, for the run whose stash is the folder `stashFolder` (both workspace-relative).
  // Throws the FileErrors type of the failure; IoError when a file is there already.
  RestoreRunJournal(const ConfinedDirectory& workspace, std::string relativePath,
                    std::string stashFolder);
  RestoreRunJournal(const RestoreRunJournal&) = delete;
  RestoreRunJournal& operator=(const RestoreRunJournal&) = delete;

  // Appends one step (full paths below the workspace). Throws IoError when it cannot be written,
  // and then the step must not be taken; InvalidOperationError for a path outside the workspace,
  // a move to another stash path than the run's, a move or made entry without its identity, or a
  // content hash that is no BLAKE3 digest in hex.
  void Add(const RestoreMovedItem& item) override;
  // Appends steps taken together (a file about to be written and the content it is written
  // with), in order and checked as Add checks each, with one write(2); none is appended when one
  // is refused.
  void Add(std::span<const RestoreMovedItem> items);
  // Appends the record that the restore finished. Throws IoError.
  void MarkFinished();

  // Reads the journal at `relativePath` of the run whose stash is `stashFolder` and adds its
  // steps, oldest first and with full paths, to `into`, up to the first record that is cut short
  // (a kill's) or that cannot be trusted (then Distrust says why and what was added must not be
  // applied). Throws the FileErrors type when the file cannot be opened or read; a link, a FIFO
  // or any other non-regular entry there is refused as ConfinedDirectory refuses it.
  static Contents Read(const ConfinedDirectory& workspace, std::string_view relativePath,
                       std::string_view stashFolder, IRestoreMovedSink& into);

 private:
  // Appends the records of `item` to `records`; throws as Add does.
  void Encode(const RestoreMovedItem& item, std::vector<std::uint8_t>& records);
  static void Append(std::vector<std::uint8_t>& record, char tag, std::string_view target,
                     const RestoreEntryIdentity* identity, std::string_view contentHash = {});
  void Write(std::span<const std::uint8_t> records);

  const ConfinedDirectory& workspace_;
  std::string relativePath_;
  std::string stashFolder_;
  std::mutex lock_;
  UniqueFd fd_;
};

}  // namespace kovra
