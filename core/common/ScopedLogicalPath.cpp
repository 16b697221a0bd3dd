#include "core/common/ScopedLogicalPath.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

std::string Quoted(std::string_view message, std::string_view input) {
  return std::string(message) + "'" + std::string(input) + "'";
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The segments of `text` joined by "/", empty and "." segments dropped; `input` is what messages
// quote.
std::string JoinScopedSegments(std::string_view text, std::string_view input, bool allowEmpty) {
  std::string result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string::npos ? text.size() : slash;
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == ".") continue;
    if (segment == "..") {
      throw InvalidOperationError(Quoted("Parent traversal is not allowed: ", input));
    }
    if (segment.find('\0') != std::string_view::npos) {
      throw InvalidOperationError(Quoted("NUL is not allowed in paths: ", input));
    }
    if (!result.empty()) result.push_back('/');
    result.append(segment);
  }
  if (result.empty() && !allowEmpty) {
    throw InvalidOperationError(Quoted("Path must not be empty: ", input));
  }
  return result;
}

}  // namespace

std::string ScopedLogicalPath::Normalize(std::string_view input, bool allowEmpty) {
  const std::string_view trimmed = AsciiText::Trim(input);
  if (trimmed.empty()) {
    if (allowEmpty) return {};
    throw InvalidOperationError("Path must not be empty.");
  }
  if (IsRootedLike(trimmed)) {
    throw InvalidOperationError(Quoted("Absolute/rooted paths are not allowed: ", input));
  }
  // A backslash is an ordinary character of a name, not a separator.
  return JoinScopedSegments(trimmed, input, allowEmpty);
}

std::string ScopedLogicalPath::NormalizeExactNames(std::string_view input) {
  if (input.empty()) throw InvalidOperationError("Path must not be empty.");
  if (input.front() == '/') {
    throw InvalidOperationError(Quoted("Absolute/rooted paths are not allowed: ", input));
  }
  return JoinScopedSegments(input, input, false);
}

bool ScopedLogicalPath::IsRootedLike(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '/' || text.front() == '\\') return true;
  return text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':';
}

bool ScopedLogicalPath::IsUnderDirectory(std::string_view path, std::string_view directory,
                                         bool ignoreCase) {
  if (directory.empty()) return !path.empty();
  if (path.size() <= directory.size() || path[directory.size()] != '/') return false;
  const std::string_view head = path.substr(0, directory.size());
  return ignoreCase ? AsciiText::EqualsIgnoreCase(head, directory) : head == directory;
}

}  // namespace kovra
