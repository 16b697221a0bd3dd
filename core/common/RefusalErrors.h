#pragma once

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"

// The refusals that protect the user's data from this build itself: a file kovra will not read, a
// database it does not know, and a link or special file where kovra keeps its own folders and
// files. All are ordinary errors (exit code 1, or 6 where a checking command reports damage),
// never a crash report.
namespace kovra {

// A file of kovra's own (configuration, ignore rules, pointers, journals, notes, the lock) that is
// a symbolic link, not a regular file, or larger than its reader's limit. Such a file is never
// followed, opened for blocking reads or read whole.
class RefusedFileError : public IoError {
 public:
  using IoError::IoError;
};

// A database written by a newer kovra: a schema version this build does not know. The file was
// left unchanged.
class UnsupportedSchemaError : public InvalidDataError {
 public:
  using InvalidDataError::InvalidDataError;
};

// Below a repository folder: a symbolic link, or anything but a folder where kovra keeps a folder,
// or anything but a regular file where it keeps a file. Never followed; the message names the
// path. Damage of the repository, for the user to mend, not a fault of the program.
class RepositoryDamageError : public InvalidDataError {
 public:
  using InvalidDataError::InvalidDataError;
};

}  // namespace kovra
