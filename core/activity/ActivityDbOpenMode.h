#pragma once

namespace kovra {

// How an ActivityDb opens activity.db. The existing modes refuse a missing database and one of
// another schema version when the ActivityDb is constructed.
enum class ActivityDbOpenMode {
  CreateReadWrite = 0,    // read-write, the file created when missing (initialisation)
  ExistingReadWrite = 1,  // append, prune, clear
  ExistingReadOnly = 2,   // listings, lookups, status, verification
};

}  // namespace kovra
