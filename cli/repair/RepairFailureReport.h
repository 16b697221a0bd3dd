#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {

// How the `kovra repair` subcommands report a failure of their engine operation on standard error
// (the caller's `err`). Stateless.
class RepairFailureReport {
 public:
  // The failures a subcommand answers with exit codes of its own; all others are classified.
  struct ExitRules {
    bool MissingFileIsNotFound = false;  // FileNotFoundError: the not-found code
    bool InvalidDataIsDamage = false;    // InvalidDataError: the damage code
    // Only InvalidOperationError goes to the classifier; every other failure exits 1.
    bool ClassifyOnlyInvalidOperation = false;
  };

  // Reports a failure of a subcommand's engine operation on `err` and gives its exit code: a
  // cancel writes `canceledMessage` (130), an argument error is a usage error (2), a failed undo
  // writes the rollback report (1), a repair.db of an unknown schema version is refused (1), and
  // the rest is an "Error:" line with the code `rules` and the classifier give. A failure that is
  // not a std::exception is thrown on.
  static int ExitCodeFor(std::ostream& err, const std::exception_ptr& failure,
                         std::string_view canceledMessage, ExitRules rules);
  // The same with no rules of the subcommand's own.
  static int ExitCodeFor(std::ostream& err, const std::exception_ptr& failure,
                         std::string_view canceledMessage);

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
