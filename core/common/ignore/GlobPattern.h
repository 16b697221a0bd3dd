#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// One ignore pattern, compiled once and matched against the whole text, case-sensitively:
// "**" matches any characters including "/", "*" any characters except "/", "?" exactly one
// character except "/", and every other character only itself (brackets, braces and backslashes
// have no glob meaning; "***" reads as "**" then "*"). Characters are UTF-8 code points.
//
// Matching simulates the pattern as a set of positions advanced one character at a time, so it
// needs no recursion and takes time proportional to text length × pattern length, whatever the
// text. Immutable; Matches may be called from many threads at once.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  bool Matches(std::string_view text) const;

 private:
  enum class TokenKind { Literal, Star, DoubleStar, Question };
  struct Token {
    TokenKind kind;
    std::string literal;  // one code point, for Literal only
  };

  std::vector<Token> tokens_;
};

}  // namespace kovra
