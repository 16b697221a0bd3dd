#pragma once

#include <cstdint>
#include <stop_token>

namespace kovra {

class GcProgressHub;
class GcSpillRun;
class IGcCasStore;
struct GcOptions;

// Phases 2 and 3 of a collection. SpillCasEntries writes one record per chunk file into the
// run's CAS bucket files; ComputeGarbage then loads one bucket's reachable chunk ids at a time
// and writes every chunk file of that bucket whose id is not among them (exact, case-sensitive)
// into the garbage bucket files (only when `writeGarbage`; a dry run only counts). Neither
// deletes anything. Runs on the caller's thread; the hub may be null. Failures: listing errors,
// spill-file errors (InvalidDataError for damaged records, IoError), OperationCanceledError.
class GcCasSpill {
 public:
  struct Totals {
    std::int64_t Objects = 0;
    std::int64_t Bytes = 0;

    bool operator==(const Totals&) const = default;
  };

  static constexpr std::size_t kMaxOpenGarbageFiles = 64;

  static Totals SpillCasEntries(const GcOptions& options, GcSpillRun& run, GcProgressHub* hub,
                                IGcCasStore& store, std::stop_token stop);
  static Totals ComputeGarbage(GcSpillRun& run, bool writeGarbage, std::stop_token stop);
};

}  // namespace kovra
