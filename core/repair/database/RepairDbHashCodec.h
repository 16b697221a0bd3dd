#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

class SqliteStatement;

// How repair.db stores hashes: a BLOB of the bytes the hexadecimal text denotes (either letter
// case in, upper case out). Stateless; safe from any thread.
class RepairDbHashCodec {
 public:
  // ArgumentError "Hash must not be null or empty." for blank text, "Hash must be hex: <argument
  // name>" for text that is not an even number of hexadecimal digits; both name `argumentName`.
  static std::vector<std::uint8_t> HexToBlob(std::string_view hex, const char* argumentName);
  // The BLOB in `column` of the current row as upper-case hexadecimal text. InvalidDataError for
  // a column that is not a BLOB (callers test for NULL first where the column allows it).
  static std::string BlobToHex(const SqliteStatement& row, int column);
};

}  // namespace kovra
