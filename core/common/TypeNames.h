#pragma once

#include <string>
#include <typeinfo>

namespace kovra {

// Readable names of C++ types, for reports that name a failure's kind. Pure; any thread.
class TypeNames {
 public:
  // The demangled name ("kovra::InvalidDataError"), or the raw name when it cannot be demangled.
  static std::string Demangle(const std::type_info& type);
  // The demangled name without its namespaces ("InvalidDataError").
  static std::string ShortName(const std::type_info& type);
};

}  // namespace kovra
