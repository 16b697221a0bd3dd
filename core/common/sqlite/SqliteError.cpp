#include "core/common/sqlite/SqliteError.h"

#include <sqlite3.h>

namespace kovra {

bool SqliteError::IsBusy() const noexcept {
  const int primary = code_ & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kovra
