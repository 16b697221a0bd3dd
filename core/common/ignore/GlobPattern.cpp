#include "core/common/ignore/GlobPattern.h"

namespace kovra {
namespace {

// The byte length of the UTF-8 sequence starting at text[at]; a stray byte counts as one
// character, so text that is not UTF-8 still matches byte for byte.
std::size_t CodePointLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = lead < 0xF0 ? 3 : 1;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern) {
  std::size_t at = 0;
  while (at < pattern.size()) {
    if (pattern[at] == '*') {
      const bool twoStars = at + 1 < pattern.size() && pattern[at + 1] == '*';
      tokens_.push_back({twoStars ? TokenKind::DoubleStar : TokenKind::Star, {}});
      at += twoStars ? 2 : 1;
    } else if (pattern[at] == '?') {
      tokens_.push_back({TokenKind::Question, {}});
      ++at;
    } else {
      const std::size_t length = CodePointLength(pattern, at);
      tokens_.push_back({TokenKind::Literal, std::string(pattern.substr(at, length))});
      at += length;
    }
  }
}

bool GlobPattern::Matches(std::string_view text) const {
  const std::size_t count = tokens_.size();
  std::vector<char> active(count + 1, 0);
  std::vector<char> next(count + 1, 0);
  // A star may match nothing, so reaching a star also reaches the position after it.
  const auto close = [&](std::vector<char>& states) {
    for (std::size_t i = 0; i < count; ++i) {
      if (states[i] && tokens_[i].kind != TokenKind::Literal &&
          tokens_[i].kind != TokenKind::Question) {
        states[i + 1] = 1;
      }
    }
  };
  active[0] = 1;
  close(active);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = CodePointLength(text, at);
    const std::string_view character = text.substr(at, length);
    const bool isSlash = character == "/";
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!active[i]) continue;
      const Token& token = tokens_[i];
      switch (token.kind) {
        case TokenKind::Literal:
          if (token.literal == character) next[i + 1] = any = true;
          break;
        case TokenKind::Question:
          if (!isSlash) next[i + 1] = any = true;
          break;
        case TokenKind::Star:
          if (!isSlash) next[i] = any = true;
          break;
        case TokenKind::DoubleStar:
          next[i] = any = true;
          break;
      }
    }
    if (!any) return false;
    close(next);
    active.swap(next);
    at += length;
  }
  return active[count] != 0;
}

}  // namespace kovra
