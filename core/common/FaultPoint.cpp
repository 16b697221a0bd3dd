/*
 * Compares a place's name with the value of KOVRA_FAULT_POINT, read once on first use, and on a
 * match raises SIGKILL, which no handler can catch.
 */
#include "core/common/FaultPoint.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace kovra {

void FaultPoint::Reach(std::string_view name) noexcept {
  if (IsArmed(name)) std::raise(SIGKILL);
}

bool FaultPoint::IsArmed(std::string_view name) noexcept {
  static const std::string armed = [] {
    const char* value = std::getenv("KOVRA_FAULT_POINT");
    return std::string(value ? value : "");
  }();
  return !armed.empty() && armed == name;
}

}  // namespace kovra
