#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Which spill bucket an id belongs to, and the bucket's file name part. An id that starts with
// `prefixLength` hexadecimal digits goes to the bucket those digits spell (case ignored, so "ab"
// and "AB" share a bucket); any other id goes to the FNV-1a hash of its UTF-16 code units masked
// to 4 x prefixLength bits. Buckets therefore run from 0 to 16^prefixLength - 1. Pure; any thread.
class GcBucketFunction {
 public:
  static std::uint32_t GetBucketIndex(std::string_view id, int prefixLength);
  // The value of the first `digits` characters read as one hexadecimal number, or no result
  // when there are fewer characters or one of them is not a hexadecimal digit.
  static std::optional<std::uint32_t> TryParseHexPrefix(std::string_view text, int digits);
  // 0..15 for "0"-"9", "a"-"f", "A"-"F"; -1 otherwise.
  static int HexNibble(char c);
  // Upper-case hexadecimal zero-padded to `prefixLength` digits (1 to 4); otherwise unpadded.
  static std::string FormatBucket(std::uint32_t bucket, int prefixLength);
  // The id as one byte per UTF-16 code unit (its low 8 bits) into `scratch`; ids are ASCII, for
  // which this is the id's own bytes.
  static void AsciiToScratch(std::string_view id, std::vector<std::uint8_t>& scratch);
  // The UTF-16 code units of UTF-8 text; invalid sequences become U+FFFD.
  static std::u16string ToUtf16(std::string_view text);
};

}  // namespace kovra
