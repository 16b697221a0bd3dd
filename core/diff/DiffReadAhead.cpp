#include "core/diff/DiffReadAhead.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kRun = 256;

}  // namespace

DiffReadAhead::DiffReadAhead(Generator<DiffFile> side, std::size_t capacity, std::stop_token stop)
    : side_(std::move(side)),
      runLength_(std::clamp<std::size_t>(capacity, 1, kRun)),
      runs_(std::max<std::size_t>(1, capacity / runLength_)),
      spent_(std::numeric_limits<std::size_t>::max()),
      stop_(stop),
      reader_("diff", stop) {
  reader_.Start([this](std::stop_token token) { Pull(token); });
}

DiffReadAhead::~DiffReadAhead() {
  reader_.RequestStop();
  runs_.Complete();
  spent_.Complete();
}

bool DiffReadAhead::NextRun(std::vector<DiffFile>& run) {
  std::optional<std::vector<DiffFile>> next = runs_.Receive(stop_);
  if (!next) {
    run.clear();
    // The reader frees what it was given back and ends.
    spent_.Complete();
    return false;
  }
  run = std::move(*next);
  return true;
}

bool DiffReadAhead::TryNextRun(std::vector<DiffFile>& run) {
  std::optional<std::vector<DiffFile>> next = runs_.TryReceive();
  if (!next) return false;
  run = std::move(*next);
  return true;
}

bool DiffReadAhead::Drained() const { return runs_.IsCompleted() && runs_.Count() == 0; }

void DiffReadAhead::GiveBack(std::vector<DiffFile> run) { spent_.Send(std::move(run)); }

std::vector<DiffFile> DiffReadAhead::EmptyRun() {
  std::optional<std::vector<DiffFile>> spent = spent_.TryReceive();
  if (!spent) {
    std::vector<DiffFile> run;
    run.reserve(runLength_);
    return run;
  }
  spent->clear();
  return std::move(*spent);
}

void DiffReadAhead::Pull(std::stop_token stop) {
  std::vector<DiffFile> run = EmptyRun();
  std::exception_ptr failure;
  try {
    while (side_.Next()) {
      run.push_back(std::move(side_.Current()));
      if (run.size() < runLength_) continue;
      if (!runs_.Send(std::move(run), stop)) return;
      run = EmptyRun();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The records read before a failure reach the caller before the failure does.
  try {
    if (!run.empty()) runs_.Send(std::move(run), stop);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  runs_.Complete(failure);
  // The runs the caller hands back from here on are freed here too, until it has read the last.
  while (std::optional<std::vector<DiffFile>> spent = spent_.Receive(stop)) spent->clear();
}

}  // namespace kovra
