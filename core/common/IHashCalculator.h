#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "core/common/IIncrementalHasher.h"
#include "core/common/IReadStream.h"

namespace kovra {

// The one hashing service behind every identity of the repository.
class IHashCalculator {
 public:
  virtual ~IHashCalculator() = default;
  // The hash of every byte `stream` yields from now to its end, as 64 upper-case hexadecimal
  // digits. Read errors propagate unchanged; OperationCanceledError when `stop` is requested
  // between reads.
  virtual std::string ComputeHash(IReadStream& stream, const std::stop_token& stop = {}) const = 0;
  // A new hasher over a fresh state, owned by the caller.
  virtual std::unique_ptr<IIncrementalHasher> CreateIncrementalHasher() const = 0;
};

}  // namespace kovra
