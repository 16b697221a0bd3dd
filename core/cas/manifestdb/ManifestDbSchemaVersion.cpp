/*
 * Decides from the meta table whether a manifest database may be used, by returning or throwing.
 * The checks run from coarse to fine: whether the table exists, whether it has a version row,
 * whether that value is text, and whether the text parses to the supported number. Each step
 * relies on the one before it, and the statements only read.
 */
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbSchema.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

// The recorded version as a decimal integer, allowing surrounding white space and one sign.
std::optional<long long> ParseSchemaVersion(std::string_view text) {
  std::string_view digits = AsciiText::Trim(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Empty, blank or sign-only text holds no number.
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Comparing end refuses trailing characters, so "1.0" and "1x" are not read as 1; a number too
  // large for long long gives an error instead of wrapping.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

void ManifestDbSchemaVersion::RequireSupported(SqliteConnection& connection) {
  // Asked first because preparing the query below against a missing table would itself fail.
  if (!connection.QueryInt64(
          "SELECT 1 FROM sqlite_master WHERE type='table' AND name='meta' LIMIT 1;")) {
    return;
  }
  SqliteStatement query =
      connection.Prepare("SELECT value FROM meta WHERE key='schema_version' LIMIT 1;");
  if (!query.Step()) {
    throw UnsupportedSchemaError(fmt::format(
        "The manifest database '{}' records no schema version, so this version of kovra cannot "
        "tell whether it can read it; the database was left unchanged.",
        connection.Path()));
  }
  // The type is read before the text, since SQLite may convert a value when it is fetched as text.
  if (query.ColumnType(0) != SQLITE_TEXT) {
    throw UnsupportedSchemaError(fmt::format(
        "The manifest database '{}' records a schema version that is not text; this version of "
        "kovra cannot read it, and the database was left unchanged.",
        connection.Path()));
  }
  const std::string recorded = query.GetText(0);
  // An empty optional equals no number, so unreadable text is refused here together with other
  // versions: "1", " 1 " and "+1" pass, "2" and "abc" throw.
  if (ParseSchemaVersion(recorded) != ManifestDbSchema::kSchemaVersion) {
    throw UnsupportedSchemaError(fmt::format(
        "The manifest database '{}' has schema version '{}', but this version of kovra supports "
        "only version {}; the database was left unchanged. Use a kovra release that supports "
        "that version.",
        connection.Path(), recorded, ManifestDbSchema::kSchemaVersion));
  }
}

}  // namespace kovra
