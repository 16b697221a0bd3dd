/*
 * Converts hashes between hexadecimal text and the bytes stored in the database. Text is checked
 * digit by digit on the way in, and the column type is checked on the way out.
 */
#include "core/repair/database/RepairDbHashCodec.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

// Gives 0 to 15, or -1 for a character that is not a digit: 'B' yields 1 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> RepairDbHashCodec::HexToBlob(std::string_view hex,
                                                       const char* argumentName) {
  if (AsciiText::IsBlank(hex)) throw ArgumentError("Hash must not be null or empty.", argumentName);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  // An odd length skips the loop, which keeps hex[i + 1] in range. "3F" becomes 3 * 16 + 15 = 63.
  bool valid = hex.size() % 2 == 0;
  for (std::size_t i = 0; valid && i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    valid = high >= 0 && low >= 0;
    if (valid) bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  if (!valid) throw ArgumentError(fmt::format("Hash must be hex: {}", argumentName), argumentName);
  return bytes;
}

std::string RepairDbHashCodec::BlobToHex(const SqliteStatement& row, int column) {
  // Checked first because SQLite would also hand out the bytes of a TEXT value as a blob.
  if (row.ColumnType(column) != SQLITE_BLOB) {
    throw InvalidDataError(
        fmt::format("The repair database column '{}' holds no hash: a BLOB was expected.",
                    row.ColumnName(column)));
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto bytes = row.GetBlob(column);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace kovra
