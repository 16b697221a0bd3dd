#include "cli/host/CliErrorText.h"

#include <vector>

#include "core/common/AggregateError.h"
#include "core/common/KovraErrors.h"

namespace kovra {

std::string CliErrorText::UserMessage(const std::exception& failure) {
  std::string message = failure.what();
  if (const auto* argument = dynamic_cast<const ArgumentError*>(&failure)) {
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

std::string CliErrorText::FailureChain(const std::exception_ptr& failure) {
  std::string text = UserMessage(failure);
  std::vector<std::exception_ptr> inner;
  try {
    std::rethrow_exception(failure);
  } catch (const AggregateError& aggregate) {
    inner = aggregate.InnerErrors();
  } catch (const std::exception& e) {
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
      if (nested->nested_ptr()) inner.push_back(nested->nested_ptr());
    }
  } catch (...) {
  }
  for (const auto& each : inner) {
    std::string part = FailureChain(each);
    for (std::size_t at = part.find('\n'); at != std::string::npos; at = part.find('\n', at + 1)) {
      part.insert(at + 1, " ");
    }
    text += "\n ---> " + part;
  }
  return text;
}

}  // namespace kovra
