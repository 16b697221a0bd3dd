#pragma once

namespace kovra {

// How a RepairDb opens repair.db. The two Existing modes refuse, when the RepairDb is made, a
// file that is missing or of another schema version.
enum class RepairDbOpenMode {
  CreateReadWrite = 0,  // read-write, the file created if missing; no schema check
  ExistingReadWrite = 1,
  ExistingReadOnly = 2,
};

}  // namespace kovra
