#include "core/gc/GcFeatureFactory.h"

#include "core/gc/FileMetaCacheDbMaintenance.h"
#include "core/gc/FileSystemGcCasStore.h"
#include "core/gc/FileSystemGcManifestSource.h"

namespace kovra {

std::unique_ptr<GcService> GcFeatureFactory::CreateService() {
  return std::make_unique<GcService>(std::make_shared<FileSystemGcManifestSource>(),
                                     std::make_shared<FileSystemGcCasStore>(),
                                     std::make_shared<FileMetaCacheDbMaintenance>());
}

}  // namespace kovra
