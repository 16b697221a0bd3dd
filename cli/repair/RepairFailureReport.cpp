/*
 * Turns the exception that ended a repair operation into text on the error stream and a process
 * exit code. ExitCodeFor rethrows the stored exception and lets the order of its handlers choose
 * message and code, with the subcommand's rules adjusting some cases. Aggregates get a second
 * look: when their text or a flattened inner failure points to a failed rollback, the longer
 * rollback report replaces the single error line.
 */
#include "cli/repair/RepairFailureReport.h"

#include <deque>
#include <typeinfo>

#include "cli/host/CliExitCodeClassifier.h"
#include "core/common/AsciiText.h"
#include "core/common/RefusalErrors.h"
#include "core/common/TypeNames.h"

namespace kovra {
namespace {

// The failure behind `failure` as a std::exception, or null for anything else.
template <class F>
void Visit(const std::exception_ptr& failure, F&& visit) {
  // Rethrowing is the way to reach the object behind an exception_ptr, which must not be null
  // here. The visitor runs once, inside the handler; what it throws itself leaves Visit.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    visit(&e);
  } catch (...) {
    visit(nullptr);
  }
}

}  // namespace

int RepairFailureReport::ExitCodeFor(std::ostream& err, const std::exception_ptr& failure,
                                     std::string_view canceledMessage, ExitRules rules) {
  // Gives the code where no rule fixes one. With ClassifyOnlyInvalidOperation set, a plain
  // std::exception exits with kFailure without asking the classifier, while an
  // InvalidOperationError is still classified.
  const auto classified = [&](const std::exception& e) {
    if (rules.ClassifyOnlyInvalidOperation && !dynamic_cast<const InvalidOperationError*>(&e)) {
      return CliExitCodeClassifier::kFailure;
    }
    return CliExitCodeClassifier::FromException(e, CliExitCodeClassifier::kFailure);
  };
  // The first matching handler wins, so the specific types must stay above std::exception.
  try {
    std::rethrow_exception(failure);
  } catch (const OperationCanceledError&) {
    err << canceledMessage << "\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const ArgumentError& e) {
    PrintError(err, e);
    return CliExitCodeClassifier::kUsage;
  } catch (const FileNotFoundError& e) {
    PrintError(err, e);
    // MissingFileIsNotFound is tested before classified, so it holds even when
    // ClassifyOnlyInvalidOperation is set too.
    return rules.MissingFileIsNotFound ? CliExitCodeClassifier::kNotFound : classified(e);
  } catch (const UnsupportedSchemaError& e) {
    // A database this build does not know is refused, not damage: every subcommand exits alike.
    PrintError(err, e);
    return CliExitCodeClassifier::kFailure;
  } catch (const InvalidDataError& e) {
    PrintError(err, e);
    return rules.InvalidDataIsDamage ? CliExitCodeClassifier::kDamage : classified(e);
  } catch (const AggregateError& e) {
    if (IsRollbackFailure(e)) {
      PrintRollbackFailure(err, e);
      return CliExitCodeClassifier::kFailure;
    }
    PrintError(err, e);
    return classified(e);
  } catch (const std::exception& e) {
    PrintError(err, e);
    return classified(e);
  }
}

int RepairFailureReport::ExitCodeFor(std::ostream& err, const std::exception_ptr& failure,
                                     std::string_view canceledMessage) {
  return ExitCodeFor(err, failure, canceledMessage, ExitRules{});
}

void RepairFailureReport::PrintError(std::ostream& err, const std::exception& failure) {
  err << "Error: " << failure.what() << "\n" << std::flush;
}

bool RepairFailureReport::IsRollbackFailure(const AggregateError& failure) {
  if (AsciiText::ContainsIgnoreCase(failure.what(), "rollback")) return true;
  bool found = false;
  // Flatten drops nested aggregates and keeps their leaves, so below the top level only leaf
  // messages are searched.
  for (const auto& inner : Flatten(failure)) {
    Visit(inner, [&found](const std::exception* e) {
      found = found || (e && AsciiText::ContainsIgnoreCase(e->what(), "rollback"));
    });
  }
  return found;
}

// Direct inner failures go in parentheses, a nested aggregate with its own message; the numbered
// lines, starting at [1], show the leaves instead.
void RepairFailureReport::PrintRollbackFailure(std::ostream& err, const AggregateError& failure) {
  std::string message = failure.what();
  for (const auto& inner : failure.InnerErrors()) {
    Visit(inner, [&message](const std::exception* e) {
      message += " (" + std::string(e ? e->what() : "Unknown error.") + ")";
    });
  }
  err << "Error: " << message << "\n";
  int number = 0;
  for (const auto& inner : Flatten(failure)) {
    Visit(inner, [&err, &number](const std::exception* e) {
      err << "  [" << ++number << "] " << (e ? TypeNames::ShortName(typeid(*e)) : "unknown")
          << ": " << (e ? e->what() : "Unknown error.") << "\n";
    });
  }
  err << std::flush;
}

std::vector<std::exception_ptr> RepairFailureReport::Flatten(const AggregateError& failure) {
  std::vector<std::exception_ptr> flat;
  // A queue gives the breadth-first order: for inner failures A, an aggregate of B, then C, the
  // result is A, C, B.
  std::deque<const AggregateError*> pending{&failure};
  while (!pending.empty()) {
    const AggregateError* current = pending.front();
    pending.pop_front();
    for (const auto& inner : current->InnerErrors()) {
      Visit(inner, [&](const std::exception* e) {
        // The cast of a null pointer is null, so a failure that is not a std::exception is kept as
        // a leaf.
        if (const auto* nested = dynamic_cast<const AggregateError*>(e)) {
          pending.push_back(nested);
        } else {
          flat.push_back(inner);
        }
      });
    }
  }
  return flat;
}

}  // namespace kovra
