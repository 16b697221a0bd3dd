#pragma once

#include <set>
#include <string>

namespace kovra {

// The folders a command created for a result that is not complete yet. Unless the scope is
// marked completed, Abort (and the destructor) deletes every registered folder, longest path
// first, without following symbolic links. One thread.
class RollbackScope {
 public:
  RollbackScope() = default;
  ~RollbackScope();
  RollbackScope(const RollbackScope&) = delete;
  RollbackScope& operator=(const RollbackScope&) = delete;

  // Registers the full path of `path`; a blank path is ignored.
  void RegisterDirectory(const std::string& path);
  void MarkCompleted() noexcept { completed_ = true; }
  bool IsCompleted() const noexcept { return completed_; }
  // Deletes the registered folders (best effort) unless completed.
  void Abort() noexcept;

 private:
  std::set<std::string> directories_;
  bool completed_ = false;
};

}  // namespace kovra
