#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/common/fs/LeaseCache.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// A folder held open for a few steps on what is in it, and its full path for messages: a
// descriptor some cache keeps (leased from it for the hold's life) or one of its own. Whoever
// hands it out says how the folder was reached (ConfinedDirectory::HoldFolder, ConfinedStore).
// Move-only; one thread at a time.
class HeldFolder {
 public:
  using Cache = LeaseCache<UniqueFd>;

  HeldFolder() = default;
  HeldFolder(Cache::Lease lease, std::string path)
      : lease_(std::move(lease)), path_(std::move(path)) {}

  int Fd() const noexcept { return lease_.Get().Get(); }
  bool IsOpen() const noexcept { return Fd() >= 0; }
  // Whether a cache keeps the descriptor (see LeaseCache::Lease::IsKept).
  bool IsKept() const noexcept { return lease_.IsKept(); }
  const std::string& Path() const noexcept { return path_; }
  // The full path of `name` in it.
  std::string PathOf(std::string_view name) const;
  // Closes the descriptor (or hands it back to its cache) and keeps the path, so a caller that
  // holds many folders for a while holds no descriptor a cache does not bound.
  void LetGo() noexcept { lease_.Reset(); }

 private:
  Cache::Lease lease_;
  std::string path_;
};

}  // namespace kovra
