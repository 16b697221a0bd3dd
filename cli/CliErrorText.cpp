/*
 * Turns a caught failure into the text a user reads; the exception_ptr overload rethrows to
 * recover the object and then shares the other overload's wording.
 */
#include "cli/CliErrorText.h"

#include "core/common/KovraErrors.h"

namespace kovra {

std::string CliErrorText::UserMessage(const std::exception& failure) {
  std::string message = failure.what();
  if (const auto* argument = dynamic_cast<const ArgumentError*>(&failure)) {
    // A parameter named path adds " (Parameter 'path')" at the end.
    if (!argument->ParamName().empty()) message += " (Parameter '" + argument->ParamName() + "')";
  }
  return message;
}

std::string CliErrorText::UserMessage(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return UserMessage(e);
  } catch (...) {
    return "An unknown error occurred.";
  }
}

}  // namespace kovra
