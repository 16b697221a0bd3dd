#pragma once

#include <string>

namespace kovra {

// One chunk file replaced by a repair run: where the rebuilt file went and where the file that was
// there before was moved, so the run can put it back. An immutable value.
struct RepairCompressedObjectBackup {
  std::string ChunkId;
  std::string ObjectPath;          // the chunk file in the normal chunk store
  std::string BackupPath;          // <backup root>/<chunk id>.zst
  bool HadExistingObject = false;  // a file stood at ObjectPath and was moved to BackupPath

  bool operator==(const RepairCompressedObjectBackup&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
