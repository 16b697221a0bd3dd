#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {

// How the `kovra repair` subcommands report a failure of their engine operation on standard error
// (the caller's `err`). Each subcommand matches the caught failure against its own list of
// handlers and uses these writers. Stateless.
class RepairFailureReport {
 public:
  // "Error: " and the failure's message. A missing file is reported this way too: the message
  // already names it.
  static void PrintError(std::ostream& err, const std::exception& failure);

  // A failed undo of a partly applied repair change: the aggregate's own message or the message of
  // any of its flattened inner failures mentions "rollback" (ASCII case ignored).
  static bool IsRollbackFailure(const AggregateError& failure);
  // "Error: " with the aggregate's message and each inner failure's message in parentheses, then
  // "  [<n>] <kind>: <message>" per flattened inner failure.
  static void PrintRollbackFailure(std::ostream& err, const AggregateError& failure);
  // The inner failures that are not aggregates, in order, then those of nested aggregates,
  // breadth first.
  static std::vector<std::exception_ptr> Flatten(const AggregateError& failure);
};

}  // namespace kovra
