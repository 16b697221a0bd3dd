#pragma once

#include <functional>
#include <vector>

namespace kovra {

// The undo log of one repair operation that moves files before it commits repair.db: one action
// per move, run newest first when the operation fails. Open → committed (the actions are dropped)
// or aborted (they ran once). One flow uses a scope; not thread-safe.
class RepairMutationRollbackScope {
 public:
  using Action = std::function<void()>;

  RepairMutationRollbackScope() = default;
  // Aborts an open scope; a failure of the rollback is swallowed here, so a flow that must report
  // it calls Abort itself before the scope ends.
  ~RepairMutationRollbackScope();
  RepairMutationRollbackScope(const RepairMutationRollbackScope&) = delete;
  RepairMutationRollbackScope& operator=(const RepairMutationRollbackScope&) = delete;

  // ArgumentNullError ("action") for an empty action; InvalidOperationError "Cannot register
  // rollback action after commit." / "... after abort." once the scope is closed.
  void RegisterRollback(Action action);
  // Drops the actions without running them. InvalidOperationError "Cannot commit an aborted
  // rollback scope."; committing twice is allowed.
  void Commit();
  // On an open scope: marks it aborted and runs every action, newest first, each even when an
  // earlier one failed. Then one failure is InvalidOperationError "Repair rollback failed." with
  // that failure nested in it (std::rethrow_if_nested), several are AggregateError "Repair
  // rollback failed." holding them in the order they happened. Nothing on a closed scope.
  void Abort();

  bool IsCommitted() const noexcept { return committed_; }
  bool IsAborted() const noexcept { return aborted_; }

 private:
  std::vector<Action> actions_;
  bool committed_ = false;
  bool aborted_ = false;
};

}  // namespace kovra
