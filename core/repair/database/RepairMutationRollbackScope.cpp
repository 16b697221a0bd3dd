/*
 * Keeps undo actions until the flow either commits, which forgets them, or aborts, which runs them
 * backwards. The two flags close the scope for good, and the destructor goes through the same
 * Abort, so it does nothing after either outcome.
 */
#include "core/repair/database/RepairMutationRollbackScope.h"

#include <exception>

#include "core/common/KovraErrors.h"

namespace kovra {

RepairMutationRollbackScope::~RepairMutationRollbackScope() {
  try {
    Abort();
  } catch (...) {
    // A destructor may not throw; flows that report rollback failures call Abort first.
  }
}

void RepairMutationRollbackScope::RegisterRollback(Action action) {
  if (!action) throw ArgumentNullError("The rollback action must not be empty.", "action");
  if (committed_) throw InvalidOperationError("Cannot register rollback action after commit.");
  if (aborted_) throw InvalidOperationError("Cannot register rollback action after abort.");
  actions_.push_back(std::move(action));
}

void RepairMutationRollbackScope::Commit() {
  if (aborted_) throw InvalidOperationError("Cannot commit an aborted rollback scope.");
  committed_ = true;
  actions_.clear();
}

void RepairMutationRollbackScope::Abort() {
  if (committed_ || aborted_) return;
  // Set before the loop, so an action that calls Abort again returns at once, and one that tries
  // to register another is refused instead of growing the vector being iterated.
  aborted_ = true;
  std::vector<std::exception_ptr> failures;
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      failures.push_back(std::current_exception());
    }
  }
  actions_.clear();
  if (failures.empty()) return;
  if (failures.size() == 1) {
    // Rethrowing makes the failure the current exception, which throw_with_nested needs to attach
    // it.
    try {
      std::rethrow_exception(failures.front());
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("Repair rollback failed."));
    }
  }
  throw AggregateError("Repair rollback failed.", std::move(failures));
}

}  // namespace kovra
