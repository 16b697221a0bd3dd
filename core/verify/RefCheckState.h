#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The findings of the reference checks of one verification, across all batches: an exact count
// and at most 10 sample lines per kind. Not thread-safe: each batch check fills one of its own,
// which the walking thread merges into the run's.
class RefCheckState {
 public:
  // In the order of their summary lines.
  enum class Kind {
    MissingContents,
    ContentBytesMismatch,
    MissingChunkRows,
    BadChunkOrd,
    ChunkLenSumMismatch,
    InvalidChunkRow,
    EmptyContentHash,
    InconsistentFileBytes,
  };
  static constexpr std::size_t kKindCount = 8;
  static constexpr std::size_t kMaxSamples = 10;

  // Counts one finding and keeps `sample` while fewer than 10 are kept.
  void Record(Kind kind, std::string sample);
  // Counts one finding without a sample (bad chunk order keeps its sample apart from its count).
  void Count(Kind kind) { ++findings_[Index(kind)].Count; }
  void AddSample(Kind kind, std::string sample);
  // Adds the counts of `later` and its samples while fewer than 10 are kept, as if its findings
  // had been recorded here after this object's own.
  void MergeFrom(const RefCheckState& later);

  std::int64_t CountOf(Kind kind) const { return findings_[Index(kind)].Count; }
  const std::vector<std::string>& SamplesOf(Kind kind) const {
    return findings_[Index(kind)].Samples;
  }

  // For each kind with findings, in table order: its summary line with the count, then each
  // sample behind the kind's prefix ("missing_contents: " ...).
  void EmitSummaryErrors(std::vector<std::string>& errors) const;

 private:
  struct Finding {
    std::int64_t Count = 0;
    std::vector<std::string> Samples;
  };
  static std::size_t Index(Kind kind) { return static_cast<std::size_t>(kind); }

  std::array<Finding, kKindCount> findings_;
};

}  // namespace kovra
