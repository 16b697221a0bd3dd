#pragma once

#include <exception>
#include <string>
#include <string_view>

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
  // The message of the failure at the bottom of the chain's first branch: what went wrong first.
  static std::string FirstCause(const std::exception_ptr& failure);
  // "Error: <headline> <first cause>" and, on the lines after, the whole chain when it says more
  // than that cause; no line end at the end. `headline` is a sentence ("Delete failed.").
  static std::string FailedBecause(std::string_view headline, const std::exception_ptr& failure);
};

}  // namespace kovra
