#include "support/GoldenText.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace kovra::test {

std::string GoldenText(const std::string& name, const std::map<std::string, std::string>& values,
                       const std::string& actual) {
  const std::filesystem::path path = std::filesystem::path(KOVRA_TEST_GOLDEN_DIR) / name;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "missing golden file " << path << "; the output was:\n" << actual;
    return {};
  }
  std::string text = ReadFile(path);
  for (const auto& [key, value] : values) {
    const std::string placeholder = "{" + key + "}";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace kovra::test
