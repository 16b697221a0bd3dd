#pragma once

#include <stop_token>
#include <string>

#include "core/common/fs/SafeFs.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Where an extract writes, so that a run killed at any point (kill -9, out of memory, a power
// cut) never leaves cut files under the output's name. The files go into a staging folder beside
// the output, "<parent>/.<name>.kovra-extract-<32 hex>" (TemporaryFileNames), on the output's
// file system, and Publish flushes them and renames the folder onto the output as the run's last
// step: until then the output is as it was, missing or empty. An existing empty output is
// replaced by that rename, the staging folder having taken its mode and owner first. A killed
// run's staging folder is removed by the next extract into the same parent; each run holds a lock
// (flock) on its own, so a live one is never taken for a killed one.
//
// When the output is a mount point, or the staging folder cannot be made beside it or cannot take
// its owner, the files go into the output itself, and the marker file ".kovra-extract-incomplete"
// at its root, flushed before the first file is written and removed after the last one is
// flushed, tells a cut output from a complete one.
//
// One thread owns the object. Every name is reached from the parent's descriptor without
// following links; the output path itself is the user's and is resolved once, at Begin.
class ExtractOutputStaging {
 public:
  static constexpr const char* kIncompleteMarker = ".kovra-extract-incomplete";

  // `output`: the full path of a missing or empty folder (the caller checked). Creates its missing
  // ancestors, removes killed runs' staging folders in its parent with `workers` threads, then
  // makes the staging folder (or the output with its marker). FileErrors types naming the path;
  // OperationCanceledError when `stop` ends the removal (what is left goes next time).
  ExtractOutputStaging(const std::string& output, int workers, std::stop_token stop);
  // Discards what was written unless Publish succeeded.
  ~ExtractOutputStaging();
  ExtractOutputStaging(const ExtractOutputStaging&) = delete;
  ExtractOutputStaging& operator=(const ExtractOutputStaging&) = delete;

  // The folder the run writes into: the staging folder, or the output when marked.
  const std::string& WriteRoot() const noexcept { return writeRoot_; }
  // Flushes the written files to the disk, puts them under the output's name and flushes that
  // name. FileErrors types (IoError when something else took the output's place meanwhile); what
  // was written then stays for Discard.
  void Publish();
  // Removes what the run wrote, with as many threads as Begin was given: the staging folder, or
  // the output's entries and then its marker (and the output itself when the run made it).
  // `removed` sees the count of files removed as SafeFs reports it. Never throws; nothing is done
  // after Publish.
  void Discard(const SafeFs::RemovedCount& removed = {}) noexcept;

 private:
  void BeginMarked();

  std::string output_;
  std::string name_;
  std::string stagingName_;  // empty when the output is marked
  std::string writeRoot_;
  UniqueFd parent_;
  UniqueFd written_;  // the folder written into; the staging folder's holds the run's lock
  int workers_;
  bool outputExisted_ = false;
  bool done_ = false;
};

}  // namespace kovra
