/*
 * Starts one pthread with the requested stack size, runs the action on it and joins it before
 * returning. A Work record on the caller's stack carries the action in and a caught exception out.
 */
#include "core/common/DeepStackRunner.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

struct Work {
  const std::function<void()>* Action;
  std::exception_ptr Failure;
};

void* RunWork(void* argument) {
  auto* work = static_cast<Work*>(argument);
  try {
    (*work->Action)();
  } catch (...) {
    // An exception that left a thread's start function would end the process, so it is kept here
    // for Run to rethrow.
    work->Failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void DeepStackRunner::Run(std::size_t stackBytes, const std::function<void()>& action) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    throw IoError("Failed to prepare a worker thread: " + std::string(std::strerror(error)) + ".");
  }
  Work work{&action, nullptr};
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stackBytes);
  if (error == 0) error = pthread_create(&thread, &attributes, &RunWork, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw IoError("Failed to start a worker thread with a stack of " + std::to_string(stackBytes) +
                  " bytes: " + std::string(std::strerror(error)) + ".");
  }
  // The join comes before Failure is read and before `work` leaves scope, because the thread
  // writes through a pointer to it.
  pthread_join(thread, nullptr);
  if (work.Failure) std::rethrow_exception(work.Failure);
}

}  // namespace kovra
