#include "core/restore/RestoreInPlaceCheck.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/RegularFileReadStream.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

// A worker takes this many rows at a time, so the shared counter is not touched per file.
constexpr std::size_t kRowsPerTake = 16;

bool HoldsRow(const ConfinedDirectory& workspace, const ManifestFileRow& row,
              const Blake3HashCalculator& hasher, std::stop_token stop) {
  if (row.Bytes < 0 || AsciiText::IsBlank(row.ContentHash)) return false;
  try {
    std::string leaf;
    const HeldFolder folder = workspace.HoldParent(row.RelativePath, false, leaf);
    RegularFileReadStream stream(row.RelativePath, folder.Fd());
    const auto length = stream.LengthHint();
    if (!length || *length != static_cast<std::uint64_t>(row.Bytes)) return false;
    return AsciiText::EqualsIgnoreCase(hasher.ComputeHash(stream, stop), row.ContentHash);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception&) {
    // Whatever stands there is moved aside and replaced as usual, which reports its own failure.
    return false;
  }
}

}  // namespace

std::vector<char> RestoreInPlaceCheck::FindHeld(const ConfinedDirectory& workspace,
                                                std::span<const ManifestFileRow> rows,
                                                int workers, std::stop_token stop) {
  std::vector<char> held(rows.size(), 0);
  if (rows.empty()) return held;
  const Blake3HashCalculator hasher;
  std::atomic<std::size_t> next{0};
  WorkerGroup group("restore", stop);
  const auto work = [&](std::stop_token token) {
    while (true) {
      const std::size_t first = next.fetch_add(kRowsPerTake);
      if (first >= rows.size()) return;
      const std::size_t last = std::min(rows.size(), first + kRowsPerTake);
      for (std::size_t i = first; i < last; ++i) {
        ThrowIfCancellationRequested(token);
        held[i] = HoldsRow(workspace, rows[i], hasher, token) ? 1 : 0;
      }
    }
  };
  const std::size_t takes = (rows.size() + kRowsPerTake - 1) / kRowsPerTake;
  const auto threads = std::min<std::size_t>(takes, static_cast<std::size_t>(std::max(workers, 1)));
  group.StartMany(static_cast<int>(threads), work);
  group.Join();
  ThrowIfCancellationRequested(stop);
  return held;
}

}  // namespace kovra
