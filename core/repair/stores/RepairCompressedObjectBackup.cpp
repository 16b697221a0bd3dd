#include "core/repair/stores/RepairCompressedObjectBackup.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairCompressedObjectBackup::ToString() const {
  return ManifestRecordText("RepairCompressedObjectBackup")
      .Add("ChunkId", ChunkId)
      .Add("ObjectPath", ObjectPath)
      .Add("BackupPath", BackupPath)
      .Add("HadExistingObject", HadExistingObject)
      .Str();
}

}  // namespace kovra
