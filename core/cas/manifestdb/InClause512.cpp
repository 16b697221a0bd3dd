#include "core/cas/manifestdb/InClause512.h"

#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

constexpr char kInClauseSentinelText[] = "\0__KOVRA_SENTINEL__\0";

}  // namespace

const std::string_view InClause512::kSentinel(kInClauseSentinelText, sizeof kInClauseSentinelText - 1);

InClause512::InClause512(SqliteConnection& connection, const std::vector<Shape>& shapes) {
  const std::string list = BuildInClause("$h", kParameterCount);
  statements_.reserve(shapes.size());
  for (const auto& shape : shapes) {
    SqliteStatement& statement = statements_.emplace_back(
        connection.Prepare(shape.Prefix + list + shape.Suffix));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      statement.Bind(static_cast<int>(i) + 1, kSentinel);
    }
  }
}

void InClause512::Bind(const std::vector<std::string>& keys) {
  if (keys.size() > kParameterCount) {
    throw ArgumentOutOfRangeError("A batch holds at most 512 keys.", "keys");
  }
  for (auto& statement : statements_) {
    statement.Reset(false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      statement.Bind(static_cast<int>(i) + 1, std::string_view(keys[i]));
    }
    for (std::size_t i = keys.size(); i < bound_; ++i) {
      statement.Bind(static_cast<int>(i) + 1, kSentinel);
    }
  }
  bound_ = keys.size();
}

std::string InClause512::BuildInClause(std::string_view prefix, std::size_t count) {
  std::string list;
  list.reserve(count * (prefix.size() + 4));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += prefix;
    list += std::to_string(i);
  }
  return list;
}

}  // namespace kovra
