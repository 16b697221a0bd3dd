#pragma once

#include <memory>

#include "core/gc/GcService.h"

namespace kovra {

// The service of the gc command: the file-system manifest source and chunk store and the SQLite
// file-metadata cache maintainer. Stateless.
class GcFeatureFactory {
 public:
  static std::unique_ptr<GcService> CreateService();
};

}  // namespace kovra
