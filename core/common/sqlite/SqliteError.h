#pragma once

#include <string>

#include "core/common/KovraErrors.h"

namespace kovra {

// A failure reported by SQLite. `Code` is SQLite's extended result code.
class SqliteError : public KovraError {
 public:
  SqliteError(const std::string& message, int code) : KovraError(message), code_(code) {}
  int Code() const noexcept { return code_; }
  // SQLITE_BUSY or SQLITE_LOCKED: another connection holds the lock.
  bool IsBusy() const noexcept;

 private:
  int code_;
};

}  // namespace kovra
