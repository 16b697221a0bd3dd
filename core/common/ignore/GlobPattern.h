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
// text. Every path of a walk meets every pattern, so the literal text before the first and after
// the last wildcard is compared first, and the usual shapes ("name", "dir/**", "**.ext", "*.ext")
// are decided by those comparisons alone. Immutable; Matches may be called from many threads at
// once.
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

  // How the whole pattern is decided once its literal prefix and suffix are found in the text.
  enum class Shape {
    Literal,        // no wildcard: the text is the prefix
    AnyMiddle,      // prefix "**" suffix
    MiddleInFolder, // prefix "*" suffix: the middle holds no "/"
    General,
  };

  bool MatchesGeneral(std::string_view text) const;

  std::vector<Token> tokens_;
  std::string prefix_;
  std::string suffix_;
  Shape shape_ = Shape::General;
};

}  // namespace kovra
