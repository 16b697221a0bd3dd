/*
 * Byte-wise ASCII text helpers. Comparing, searching and case conversion go through the two fold
 * functions, and trimming through IsSpace, so the results do not depend on the locale.
 */
#include "core/common/AsciiText.h"

#include <algorithm>

namespace kovra {
namespace {

char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char FoldUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool AsciiText::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldLower(x) == FoldLower(y); });
}

bool AsciiText::ContainsIgnoreCase(std::string_view text, std::string_view part) {
  // Needed for empty text: std::search would return begin, which there equals end, and the answer
  // would be false.
  if (part.empty()) return true;
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
           return FoldLower(x) == FoldLower(y);
         }) != text.end();
}

std::string AsciiText::ToLower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), FoldLower);
  return result;
}

std::string AsciiText::ToUpper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), FoldUpper);
  return result;
}

// The view points into the caller's text and must not outlive it.
std::string_view AsciiText::Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool AsciiText::IsHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string AsciiText::TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "a//" ends as "a", "///" as "/", and empty text stays empty.
  return path;
}

}  // namespace kovra
