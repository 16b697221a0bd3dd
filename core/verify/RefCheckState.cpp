/*
 * Collects findings as one count and one short sample list per kind, each indexed by the enum
 * value. Record, Count and AddSample fill a state, MergeFrom joins two, and EmitSummaryErrors
 * turns the result into error lines. Counts keep growing after the sample lists are full.
 */
#include "core/verify/RefCheckState.h"

#include <fmt/format.h>

namespace kovra {
namespace {

struct KindText {
  std::string_view Prefix;
  std::string_view Summary;  // "{}" is the count
};

// Indexed by the numeric value of Kind, so the entries must stay in the enum's order; a swapped
// pair would put findings under the wrong text.
constexpr std::array<KindText, RefCheckState::kKindCount> kTexts{{
    {"missing_contents: ", "Missing contents rows referenced by files: {}."},
    {"content_bytes_mismatch: ", "Content bytes mismatch (files.bytes != contents.bytes): {}."},
    {"missing_chunk_rows: ", "Found contents with bytes>0 but no content_chunks rows: {}."},
    {"bad_chunk_ord: ", "Found content_chunks with non-contiguous ord (groups): {}."},
    {"chunk_len_sum_mismatch: ", "SUM(content_chunks.chunk_len) != contents.bytes: {}."},
    {"invalid_chunk_row: ", "Invalid content_chunks rows: {}."},
    {"empty_content_hash: ", "File entries with empty content_hash: {}."},
    {"inconsistent_file_bytes: ", "Inconsistent file bytes for same content_hash: {}."},
}};

}  // namespace

void RefCheckState::Record(Kind kind, std::string sample) {
  Count(kind);
  AddSample(kind, std::move(sample));
}

void RefCheckState::AddSample(Kind kind, std::string sample) {
  auto& samples = findings_[Index(kind)].Samples;
  if (samples.size() < kMaxSamples) samples.push_back(std::move(sample));
}

void RefCheckState::MergeFrom(const RefCheckState& later) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    findings_[i].Count += later.findings_[i].Count;
    for (const auto& sample : later.findings_[i].Samples) {
      // With 7 samples here and 5 in `later`, the first 3 are taken, while the counts add up in
      // full.
      if (findings_[i].Samples.size() >= kMaxSamples) break;
      findings_[i].Samples.push_back(sample);
    }
  }
}

void RefCheckState::EmitSummaryErrors(std::vector<std::string>& errors) const {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    // The count decides: samples added without a matching Count are not printed.
    if (findings_[i].Count <= 0) continue;
    errors.push_back(fmt::format(fmt::runtime(kTexts[i].Summary), findings_[i].Count));
    for (const auto& sample : findings_[i].Samples) {
      errors.push_back(std::string(kTexts[i].Prefix) + sample);
    }
  }
}

}  // namespace kovra
