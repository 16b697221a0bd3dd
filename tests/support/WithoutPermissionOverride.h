#pragma once

#include <functional>

namespace kovra::test {

// Runs `action` on a thread of its own that has dropped the capabilities letting root read and
// search any folder, so that a test of an unreadable folder also holds when the suite runs as
// root. Capabilities are per thread, so the rest of the process keeps them. Exceptions of
// `action` are rethrown here.
void RunWithoutPermissionOverride(const std::function<void()>& action);

}  // namespace kovra::test
