#include "cli/host/CliErrorText.h"

#include <vector>

#include <fmt/format.h>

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

namespace {

// The failures `failure` wraps: those an AggregateError collected, or the one nested in it.
std::vector<std::exception_ptr> InnerOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AggregateError& aggregate) {
    return aggregate.InnerErrors();
  } catch (const std::exception& e) {
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
      if (nested->nested_ptr()) return {nested->nested_ptr()};
    }
  } catch (...) {
  }
  return {};
}

}  // namespace

std::string CliErrorText::FirstCause(const std::exception_ptr& failure) {
  std::exception_ptr cause = failure;
  for (auto inner = InnerOf(cause); !inner.empty(); inner = InnerOf(cause)) cause = inner.front();
  return UserMessage(cause);
}

std::string CliErrorText::FailedBecause(std::string_view headline,
                                        const std::exception_ptr& failure) {
  const std::string cause = FirstCause(failure);
  const std::string chain = FailureChain(failure);
  std::string text = fmt::format("Error: {} {}", headline, cause);
  if (chain != cause) text += "\n" + chain;
  return text;
}

std::string CliErrorText::FailureChain(const std::exception_ptr& failure) {
  std::string text = UserMessage(failure);
  for (const auto& each : InnerOf(failure)) {
    std::string part = FailureChain(each);
    for (std::size_t at = part.find('\n'); at != std::string::npos; at = part.find('\n', at + 1)) {
      part.insert(at + 1, 1, ' ');
    }
    text += "\n ---> " + part;
  }
  return text;
}

}  // namespace kovra
