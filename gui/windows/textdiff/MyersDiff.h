#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

namespace kovra::gui {

enum class EditKind : std::uint8_t { Equal = 0, Delete = 1, Insert = 2 };

// A run of one kind: Equal covers Count elements of both sides from LeftStart and RightStart;
// Delete covers Count left elements from LeftStart (RightStart is where they go missing); Insert
// covers Count right elements from RightStart (LeftStart is where they appear). Runs tile both
// sides in order, and inside one changed block the deletions come before the insertions.
struct EditRun {
  EditKind Kind = EditKind::Equal;
  std::int32_t LeftStart = 0;
  std::int32_t RightStart = 0;
  std::int32_t Count = 0;

  bool operator==(const EditRun&) const = default;
};

// The shortest edit script between two sequences of symbols (equal symbols mean equal elements),
// found by Myers' O(ND) algorithm in its linear-space form: common prefixes and suffixes are
// trimmed, then each box is split at its middle snake and both halves are solved on their own.
// The script is minimal unless one box needs more than `maxCost` edits: that box alone becomes
// all its left elements deleted and all its right elements inserted, which bounds the time on
// two wholly different large inputs. Pure computation on the caller's thread; the stop token is
// checked once per edit step and throws OperationCanceledError.
class MyersDiff {
 public:
  static constexpr std::int32_t kDefaultMaxCost = 8192;

  static std::vector<EditRun> Compute(std::span<const std::uint32_t> left,
                                      std::span<const std::uint32_t> right,
                                      std::stop_token stop = {},
                                      std::int32_t maxCost = kDefaultMaxCost);

 private:
  class Search;
};

}  // namespace kovra::gui
