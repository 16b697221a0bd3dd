#include "core/common/sqlite/SqliteStatement.h"

#include <utility>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

SqliteStatement::SqliteStatement(const SqliteConnection& connection, sqlite3_stmt* statement)
    : connection_(&connection), statement_(statement) {}

SqliteStatement::~SqliteStatement() {
  if (statement_) sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (statement_) sqlite3_finalize(statement_);
    connection_ = other.connection_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  CheckBind(sqlite3_bind_int64(statement_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
  CheckBind(sqlite3_bind_double(statement_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  CheckBind(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8));
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still be a blob, not NULL: give SQLite a valid pointer.
  static const std::uint8_t kEmpty = 0;
  CheckBind(sqlite3_bind_blob64(statement_, index, bytes.empty() ? &kEmpty : bytes.data(),
                                bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  CheckBind(sqlite3_bind_null(statement_, index));
  return *this;
}

int SqliteStatement::ParameterIndex(const char* name) const {
  return sqlite3_bind_parameter_index(statement_, name);
}

bool SqliteStatement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  const int resetCode = sqlite3_reset(statement_);
  connection_->ThrowError(resetCode != SQLITE_OK ? resetCode : code, "SQLite failed");
}

void SqliteStatement::Run() {
  while (Step()) {
  }
  sqlite3_reset(statement_);
}

void SqliteStatement::Reset(bool clearBindings) {
  sqlite3_reset(statement_);
  if (clearBindings) sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::GetInt64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::GetDouble(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::GetText(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::span<const std::uint8_t> SqliteStatement::GetBlob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return {data, data ? static_cast<std::size_t>(size) : 0};
}

std::optional<std::int64_t> SqliteStatement::GetOptionalInt64(int column) const {
  if (IsNull(column)) return std::nullopt;
  return GetInt64(column);
}

std::optional<std::string> SqliteStatement::GetOptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return GetText(column);
}

int SqliteStatement::ColumnType(int column) const {
  return sqlite3_column_type(statement_, column);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(statement_); }

std::string SqliteStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return name ? name : "";
}

void SqliteStatement::CheckBind(int code) {
  if (code != SQLITE_OK) connection_->ThrowError(code, "Could not bind a parameter");
}

}  // namespace kovra
