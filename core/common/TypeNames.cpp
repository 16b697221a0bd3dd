#include "core/common/TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kovra {

std::string TypeNames::Demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : type.name();
}

std::string TypeNames::ShortName(const std::type_info& type) {
  const std::string name = Demangle(type);
  // Template arguments may hold "::" too; the last scope before them is the class's.
  const std::size_t end = name.find('<');
  const std::size_t scope = name.rfind("::", end);
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

}  // namespace kovra
