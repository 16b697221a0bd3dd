#include "core/common/sqlite/SqliteInterruptOnStop.h"

#include <utility>

namespace kovra {

namespace {
// Virtual machine steps between two looks at the token: a few microseconds of work.
constexpr int kStepsPerLook = 1000;
}  // namespace

SqliteInterruptOnStop::SqliteInterruptOnStop(SqliteConnection& connection, std::stop_token stop)
    : db_(connection.Handle()), stop_(std::move(stop)) {
  if (db_ == nullptr || !stop_.stop_possible()) return;
  sqlite3_progress_handler(db_, kStepsPerLook, &SqliteInterruptOnStop::Progress, &stop_);
  interrupt_.emplace(stop_, std::function<void()>([db = db_] { sqlite3_interrupt(db); }));
}

SqliteInterruptOnStop::~SqliteInterruptOnStop() {
  if (!interrupt_) return;
  interrupt_.reset();
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

int SqliteInterruptOnStop::Progress(void* stop) noexcept {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace kovra
