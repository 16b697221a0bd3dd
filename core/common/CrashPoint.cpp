#include "core/common/CrashPoint.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kovra {
namespace {

long ReadTarget() noexcept {
  const char* text = std::getenv("KOVRA_TEST_CRASH_AT_STEP");
  if (text == nullptr) return 0;
  const std::string_view view(text);
  long value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() && value > 0 ? value : 0;
}

}  // namespace

void CrashPoint::BeforeDurableStep() noexcept {
  static const long target = ReadTarget();
  if (target == 0) return;
  static std::atomic<long> steps{0};
  if (steps.fetch_add(1, std::memory_order_relaxed) + 1 == target) ::kill(::getpid(), SIGKILL);
}

}  // namespace kovra
