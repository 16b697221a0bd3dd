#pragma once

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"

// The two refusals that protect the user's data from this build itself: a file kovra will not read
// and a database it does not know. Both are ordinary errors (exit code 1), never a crash report.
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

}  // namespace kovra
