#include "core/diff/DiffPathUtil.h"

#include <cstdint>

#include "core/common/AsciiText.h"
#include "core/common/SimpleCaseFolding.h"

namespace kovra {
namespace {

bool IsWhiteSpaceCodePoint(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The byte length of the white-space character that starts at `at`, or 0.
std::size_t WhiteSpaceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return IsWhiteSpaceCodePoint(lead) ? 1 : 0;
  std::size_t length = lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead >= 0xF0 || at + length > text.size()) return 0;
  std::uint32_t cp = length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  return IsWhiteSpaceCodePoint(cp) ? length : 0;
}

bool IsWhiteSpaceOnly(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = WhiteSpaceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

bool DiffPathUtil::PathsEqual(std::string_view a, std::string_view b, bool ignoreCase) {
  return ignoreCase ? SimpleCaseFolding::EqualsIgnoreCase(a, b) : a == b;
}

std::string DiffPathUtil::MatchKey(std::string_view path, bool ignoreCase) {
  return ignoreCase ? SimpleCaseFolding::ToSimpleUpper(path) : std::string(path);
}

bool DiffPathUtil::IsWorkingFolderToken(std::string_view token) {
  const std::string_view t = AsciiText::Trim(token);
  return t == "." || t == "./" || t == ".\\";
}

std::optional<std::string> DiffPathUtil::NormalizePrefix(const std::optional<std::string>& prefix) {
  if (!prefix || IsWhiteSpaceOnly(*prefix)) return std::nullopt;
  std::string_view text = *prefix;
  while (text.size() > 1 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
  return std::string(text);
}

DiffPathUtil::PrefixFilter DiffPathUtil::CreatePrefixFilter(
    const std::optional<std::string>& normalizedPrefix, bool ignoreCase) {
  PrefixFilter filter;
  filter.IgnoreCase = ignoreCase;
  if (!normalizedPrefix || IsWhiteSpaceOnly(*normalizedPrefix)) return filter;
  std::string withSlash = *normalizedPrefix;
  if (withSlash.back() != '/') withSlash.push_back('/');
  filter.Exact = withSlash.substr(0, withSlash.size() - 1);
  filter.WithSlash = std::move(withSlash);
  filter.foldedWithSlash_ = MatchKey(*filter.WithSlash, ignoreCase);
  filter.foldedExact_ = MatchKey(*filter.Exact, ignoreCase);
  return filter;
}

bool DiffPathUtil::PrefixFilter::IsMatch(std::string_view normalizedPath) const {
  if (!WithSlash) return true;
  if (!IgnoreCase) {
    return normalizedPath == *Exact || normalizedPath.starts_with(*WithSlash);
  }
  // Folding maps one code unit to one, so a folded prefix is a prefix of the folded path.
  const std::string folded = SimpleCaseFolding::ToSimpleUpper(normalizedPath);
  return folded == foldedExact_ || std::string_view(folded).starts_with(foldedWithSlash_);
}

}  // namespace kovra
