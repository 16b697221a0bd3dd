#pragma once

#include <exception>
#include <string>

namespace kovra {

// How a caught failure reads on standard error. Stateless; any thread.
class CliErrorText {
 public:
  // The failure's message; an ArgumentError that names its parameter gets
  // " (Parameter '<name>')" appended, as users of the command line see argument errors.
  static std::string UserMessage(const std::exception& failure);
  static std::string UserMessage(const std::exception_ptr& failure);
  // The failure's message, then each failure it wraps (nested, or collected by an AggregateError)
  // on its own line after " ---> ". Only messages: no C++ type name reaches the user.
  static std::string FailureChain(const std::exception_ptr& failure);
};

}  // namespace kovra
