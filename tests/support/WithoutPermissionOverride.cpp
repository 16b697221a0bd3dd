#include "support/WithoutPermissionOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace kovra::test {

void RunWithoutPermissionOverride(const std::function<void()>& action) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      // The raw system calls change only this thread; glibc has no per-thread wrapper.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2]{};
      if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
      const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
      data[0].effective &= ~drop;
      if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
      action();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kovra::test
