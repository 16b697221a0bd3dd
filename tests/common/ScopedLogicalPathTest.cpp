#include "core/common/ScopedLogicalPath.h"

#include <gtest/gtest.h>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(ScopedLogicalPathTest, NormalizesWhatTheUserTyped) {
  struct Case {
    std::string input;
    bool allowEmpty;
    const char* expected;
  };
  const Case cases[] = {
      {"  a\\b//./c/  ", false, "a\\b/c"}, {"./", true, ""},        {"", true, ""},
      {"  ", true, ""},                     {"A B/c d", false, "A B/c d"}, {".", true, ""},
      {"a/./b/", false, "a/b"},             {"1:b", false, "1:b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScopedLogicalPath::Normalize(c.input, c.allowEmpty), c.expected) << c.input;
  }
}

TEST(ScopedLogicalPathTest, RefusesPathsThatCouldLeaveTheWorkspace) {
  struct Case {
    std::string input;
    bool allowEmpty;
    const char* message;
  };
  const Case cases[] = {
      {"./", false, "Path must not be empty: './'"},
      {"  ", false, "Path must not be empty."},
      {"//", false, "Absolute/rooted paths are not allowed: '//'"},
      {"a/../b", true, "Parent traversal is not allowed: 'a/../b'"},
      {" /a", true, "Absolute/rooted paths are not allowed: ' /a'"},
      {"\\a", true, "Absolute/rooted paths are not allowed: '\\a'"},
      {"C:x", true, "Absolute/rooted paths are not allowed: 'C:x'"},
      {std::string("a/b\0c", 5), true, "NUL is not allowed in paths: 'a/b\0c'"},
  };
  for (const auto& c : cases) {
    try {
      ScopedLogicalPath::Normalize(c.input, c.allowEmpty);
      ADD_FAILURE() << c.input;
    } catch (const InvalidOperationError& e) {
      // what() is a C string, so a message quoting a NUL ends there.
      const std::string expected(c.message);
      EXPECT_EQ(std::string(e.what()), expected.substr(0, expected.find('\0')));
    }
  }
}

TEST(ScopedLogicalPathTest, ExactNamesKeepBlanksBackslashesAndDriveLikeNames) {
  const std::pair<std::string, std::string> kept[] = {
      {" a.txt", " a.txt"},   {"a.txt ", "a.txt "},   {"b\\c.txt", "b\\c.txt"},
      {"\\a", "\\a"},         {"C:x", "C:x"},         {"  ", "  "},
      {" d /./ e ", " d / e "}, {"a//b/", "a/b"},      {"./a", "a"},
  };
  for (const auto& [input, expected] : kept) {
    EXPECT_EQ(ScopedLogicalPath::NormalizeExactNames(input), expected) << "<" << input << ">";
  }
  const std::pair<std::string, const char*> refused[] = {
      {"", "Path must not be empty."},
      {"/a", "Absolute/rooted paths are not allowed: '/a'"},
      {"./", "Path must not be empty: './'"},
      {" /../x", "Parent traversal is not allowed: ' /../x'"},
  };
  for (const auto& [input, message] : refused) {
    try {
      ScopedLogicalPath::NormalizeExactNames(input);
      ADD_FAILURE() << "<" << input << ">";
    } catch (const InvalidOperationError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(ScopedLogicalPathTest, IsUnderDirectoryComparesWholeSegments) {
  EXPECT_TRUE(ScopedLogicalPath::IsUnderDirectory("a/b", "a"));
  EXPECT_FALSE(ScopedLogicalPath::IsUnderDirectory("ab", "a"));
  EXPECT_FALSE(ScopedLogicalPath::IsUnderDirectory("a", "a"));
  EXPECT_TRUE(ScopedLogicalPath::IsUnderDirectory("x", ""));
  EXPECT_FALSE(ScopedLogicalPath::IsUnderDirectory("", ""));
  EXPECT_FALSE(ScopedLogicalPath::IsUnderDirectory("A/b", "a"));
  EXPECT_TRUE(ScopedLogicalPath::IsUnderDirectory("A/b", "a", true));
  EXPECT_TRUE(ScopedLogicalPath::IsRootedLike("/x"));
  EXPECT_TRUE(ScopedLogicalPath::IsRootedLike("c:"));
  EXPECT_FALSE(ScopedLogicalPath::IsRootedLike("1:"));
  EXPECT_FALSE(ScopedLogicalPath::IsRootedLike(""));
}

}  // namespace
}  // namespace kovra
