#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {

class SqliteConnection;

// Prepared lookups of up to 512 content hashes at once in manifest.db: each statement is built
// once as its prefix, the fixed list "$h0,...,$h511" and its suffix, and every batch only rebinds
// the parameters, so the statement text never changes. Slots past the end of a batch hold a
// sentinel that no hash can equal. All statements of one object take the same keys.
//
// Owned by one thread together with its connection, which must outlive it; not thread-safe.
// SQLite failures throw SqliteError.
class InClause512 {
 public:
  static constexpr std::size_t kParameterCount = 512;
  // NUL, "__KOVRA_SENTINEL__", NUL: 20 characters, bound with their explicit length so that the
  // text never shrinks to "" and matches a row stored with an empty hash.
  static const std::string_view kSentinel;

  struct Shape {
    std::string Prefix;  // up to and including "IN ("
    std::string Suffix;  // from the closing ")" on
  };

  InClause512(SqliteConnection& connection, const std::vector<Shape>& shapes);

  // Binds `keys` to the first keys.size() parameters of every statement and gives the sentinel
  // back to the parameters that held keys in the previous batch. ArgumentOutOfRangeError
  // ("keys") for more than 512 keys.
  void Bind(const std::vector<std::string>& keys);
  // The index-th statement, in the order of the shapes; reset it before running it again.
  SqliteStatement& Statement(std::size_t index) { return statements_.at(index); }
  std::size_t BoundCount() const noexcept { return bound_; }

  // `prefix` followed by each index from 0 to count - 1, joined by ",".
  static std::string BuildInClause(std::string_view prefix, std::size_t count);

 private:
  std::vector<SqliteStatement> statements_;
  std::size_t bound_ = 0;
};

}  // namespace kovra
