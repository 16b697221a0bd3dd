#include "gui/common/AsyncCtsGuard.h"

namespace kovra::gui {

void AsyncCtsGuard::Cancel() noexcept {
  // request_stop runs the stop callbacks registered on the token; they cannot throw (a throwing
  // callback ends the process), so the source is always forgotten here.
  if (current_) current_->request_stop();
  current_.reset();
}

std::stop_token AsyncCtsGuard::Restart() {
  Cancel();
  current_.emplace();
  return current_->get_token();
}

}  // namespace kovra::gui
