#pragma once

#include <map>
#include <string>

namespace kovra::test {

// The golden file tests/golden/<name> with each "{key}" replaced by its value. A missing golden
// file fails the test and shows `actual`, the text it should hold.
std::string GoldenText(const std::string& name, const std::map<std::string, std::string>& values,
                       const std::string& actual);

}  // namespace kovra::test
