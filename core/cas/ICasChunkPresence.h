#pragma once

#include <string_view>

namespace kovra {

// A cheap test whether a chunk file is present.
class ICasChunkPresence {
 public:
  virtual ~ICasChunkPresence() = default;
  virtual bool Exists(std::string_view chunkId) = 0;
};

}  // namespace kovra
