#include "core/diff/DiffReadAhead.h"

#include <exception>
#include <limits>
#include <utility>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

// Records cross the channel in runs, one lock per run on each side.
constexpr std::size_t kRun = 256;

}  // namespace

DiffReadAhead::DiffReadAhead(Generator<DiffFile> side, std::size_t capacity, std::stop_token stop)
    : side_(std::move(side)), records_(capacity), stop_(stop), reader_("diff", stop) {
  reader_.Start([this](std::stop_token token) { Pull(token); });
}

DiffReadAhead::~DiffReadAhead() {
  reader_.RequestStop();
  records_.Complete();
}

bool DiffReadAhead::Next(DiffFile& record) {
  if (nextTaken_ == taken_.size()) {
    taken_.clear();
    nextTaken_ = 0;
    if (!records_.ReceiveBatch(taken_, kRun, std::numeric_limits<std::size_t>::max(), stop_)) {
      return false;
    }
  }
  record = std::move(taken_[nextTaken_++]);
  return true;
}

void DiffReadAhead::Pull(std::stop_token stop) {
  std::vector<std::pair<DiffFile, std::size_t>> run;
  std::exception_ptr failure;
  try {
    while (side_.Next()) {
      run.emplace_back(std::move(side_.Current()), 0);
      if (run.size() >= kRun && !records_.SendMany(run, stop)) return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The records read before a failure reach the caller before the failure does.
  try {
    records_.SendMany(run, stop);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  records_.Complete(failure);
}

}  // namespace kovra
