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

// A single byte that is no whole UTF-8 character: text with the same bytes may read it as part of
// a longer character, so a match cannot be decided from the bytes alone.
bool IsStrayByte(const std::string& literal) {
  return literal.size() == 1 && static_cast<unsigned char>(literal[0]) >= 0x80;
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
  std::size_t first = 0;
  while (first < tokens_.size() && tokens_[first].kind == TokenKind::Literal) {
    prefix_ += tokens_[first++].literal;
  }
  if (first == tokens_.size()) {
    shape_ = Shape::Literal;
    return;
  }
  std::size_t last = tokens_.size();
  while (tokens_[last - 1].kind == TokenKind::Literal) --last;
  for (std::size_t i = last; i < tokens_.size(); ++i) suffix_ += tokens_[i].literal;
  const bool clearEdges = (first == 0 || !IsStrayByte(tokens_[first - 1].literal)) &&
                          (last == tokens_.size() || !IsStrayByte(tokens_[last].literal));
  if (clearEdges && last == first + 1) {
    if (tokens_[first].kind == TokenKind::DoubleStar) shape_ = Shape::AnyMiddle;
    if (tokens_[first].kind == TokenKind::Star) shape_ = Shape::MiddleInFolder;
  }
}

bool GlobPattern::Matches(std::string_view text) const {
  if (shape_ == Shape::Literal) return text == prefix_;
  // Whatever the wildcards take, the literal characters around them stand at both ends.
  if (text.size() < prefix_.size() + suffix_.size() || text.substr(0, prefix_.size()) != prefix_ ||
      text.substr(text.size() - suffix_.size()) != suffix_) {
    return false;
  }
  switch (shape_) {
    case Shape::AnyMiddle:
      return true;
    case Shape::MiddleInFolder:
      return text.substr(prefix_.size(), text.size() - prefix_.size() - suffix_.size()).find('/') ==
             std::string_view::npos;
    default:
      return MatchesGeneral(text);
  }
}

bool GlobPattern::MatchesGeneral(std::string_view text) const {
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
