#pragma once

#include <map>
#include <string>

namespace kovra {

// The folders a command created for a result that is not complete yet. Unless the scope is
// marked completed, Abort (and the destructor) deletes every registered folder, longest path
// first, without following symbolic links. One thread owns the scope; the deletion itself uses
// `workers` threads.
class RollbackScope {
 public:
  explicit RollbackScope(int workers = 1) : workers_(workers) {}
  ~RollbackScope();
  RollbackScope(const RollbackScope&) = delete;
  RollbackScope& operator=(const RollbackScope&) = delete;

  // Registers the full path of `path`; a blank path is ignored. With `deleteWholeFolder` false
  // only the folder's entries are deleted (it existed before the command, empty). Registering a
  // path again replaces its flag.
  void RegisterDirectory(const std::string& path, bool deleteWholeFolder = true);
  void MarkCompleted() noexcept { completed_ = true; }
  bool IsCompleted() const noexcept { return completed_; }
  // Deletes the registered folders (best effort) unless completed.
  void Abort() noexcept;

 private:
  std::map<std::string, bool> directories_;  // full path -> delete the folder itself
  int workers_;
  bool completed_ = false;
};

}  // namespace kovra
