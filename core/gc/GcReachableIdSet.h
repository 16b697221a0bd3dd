#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kovra {

// The reachable ids of one spill bucket in memory: exact, case-sensitive ids, looked up by view
// without making a string. Only one bucket's set is held at a time, which is what bounds the
// collection's memory. One thread at a time.
class GcReachableIdSet {
 public:
  bool Contains(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  // Adds the id unless present; a string is made only for a new id.
  void Add(std::string_view id) {
    if (ids_.find(id) == ids_.end()) ids_.emplace(id);
  }
  std::size_t Size() const noexcept { return ids_.size(); }
  bool Empty() const noexcept { return ids_.empty(); }

  // Adds every id of a text bucket file (one id per line): bytes up to 0x20 are stripped at
  // both ends, empty lines skipped, "\r\n" accepted, a last line without "\n" taken; lines that
  // are not valid UTF-8 get U+FFFD for their invalid parts. IoError when the file cannot be
  // read; OperationCanceledError when `stop` is requested.
  void LoadFromFile(const std::string& path, std::stop_token stop);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> ids_;
};

}  // namespace kovra
