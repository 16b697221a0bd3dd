#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra {

class SqliteConnection;

// A prepared statement, finalized on destruction; belongs to the connection that made it and must
// not outlive it. Parameters are 1-based, columns 0-based. Bound text and blobs are copied.
class SqliteStatement {
 public:
  SqliteStatement(const SqliteConnection& connection, sqlite3_stmt* statement);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
  SqliteStatement& Bind(int index, double value);
  // Text with its explicit length, so embedded NUL bytes are kept.
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  SqliteStatement& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  SqliteStatement& BindBlob(int index, std::span<const std::uint8_t> bytes);
  SqliteStatement& BindNull(int index);
  SqliteStatement& Bind(int index, std::nullopt_t) { return BindNull(index); }
  template <class T>
  SqliteStatement& Bind(int index, const std::optional<T>& value) {
    return value ? Bind(index, *value) : BindNull(index);
  }
  int ParameterIndex(const char* name) const;

  // Advances to the next row; false when the statement is done.
  bool Step();
  // Runs a statement that returns no rows and resets it for reuse.
  void Run();
  // Makes the statement ready to run again; keeps or clears the bindings.
  void Reset(bool clearBindings = true);

  bool IsNull(int column) const;
  std::int64_t GetInt64(int column) const;
  double GetDouble(int column) const;
  std::string GetText(int column) const;
  std::span<const std::uint8_t> GetBlob(int column) const;
  std::optional<std::int64_t> GetOptionalInt64(int column) const;
  std::optional<std::string> GetOptionalText(int column) const;
  int ColumnType(int column) const;
  int ColumnCount() const;
  std::string ColumnName(int column) const;

  sqlite3_stmt* Handle() const noexcept { return statement_; }

 private:
  void CheckBind(int code);

  const SqliteConnection* connection_;
  sqlite3_stmt* statement_;
};

}  // namespace kovra
