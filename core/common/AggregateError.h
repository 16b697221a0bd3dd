#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {

// A failure made of several collected failures, in the order they happened (for example every
// step of a snapshot delete and of its roll-back that went wrong).
class AggregateError : public KovraError {
 public:
  AggregateError(const std::string& message, std::vector<std::exception_ptr> innerErrors)
      : KovraError(message), innerErrors_(std::move(innerErrors)) {}
  const std::vector<std::exception_ptr>& InnerErrors() const noexcept { return innerErrors_; }

 private:
  std::vector<std::exception_ptr> innerErrors_;
};

}  // namespace kovra
