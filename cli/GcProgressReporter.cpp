/*
 * Turns garbage collection counters into a status line and decides when to draw it. Report stores
 * the newest counters, closes the line of the previous phase when the phase changes, and leaves
 * drawing to MaybeRender, where the throttle may skip an unforced update. A skipped update is not
 * lost, because the stored counters are used by the next draw.
 */
#include "cli/GcProgressReporter.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/common/SizeFormatter.h"

namespace kovra {

namespace {

struct Scale {
  const char* Unit;
  double Divisor;
};

// Each limit belongs to the larger unit: 1023 stays in B, while 1024 becomes 1.0 KiB.
Scale ChooseScale(double x) {
  if (x < 1024.0) return {"B", 1.0};
  if (x < 1048576.0) return {"KiB", 1024.0};
  if (x < 1073741824.0) return {"MiB", 1048576.0};
  if (x < 1099511627776.0) return {"GiB", 1073741824.0};
  return {"TiB", 1099511627776.0};
}

}  // namespace

GcProgressReporter::GcProgressReporter(const GcOptions& options, std::FILE* out, bool isTerminal)
    : options_(options), line_(out, !isTerminal) {}

std::string GcProgressReporter::FormatSize(std::int64_t bytes) {
  const ScaledRange scaled = SizeFormatter::ScaleBytesRange(bytes, bytes);
  return fmt::format("{:.1f} {}", scaled.Done, scaled.Unit);
}

std::string GcProgressReporter::FormatBytesProgress(std::int64_t done, std::int64_t total) {
  const double d = static_cast<double>(std::max<std::int64_t>(done, 0));
  if (total <= 0) {
    const Scale scale = ChooseScale(d);
    return fmt::format("{:.1f} {}", d / scale.Divisor, scale.Unit);
  }
  const double t = static_cast<double>(total);
  // Both numbers share the unit of the larger one so that they can be compared: 512 of 2048 gives
  // "0.5/2.0 KiB (25.0%)".
  const Scale scale = ChooseScale(std::max(d, t));
  const double percent = std::clamp(d * 100.0 / t, 0.0, 100.0);
  return fmt::format("{:.1f}/{:.1f} {} ({:.1f}%)", d / scale.Divisor, t / scale.Divisor,
                     scale.Unit, percent);
}

std::string GcProgressReporter::FormatLine(const GcProgress& p, bool dryRun) {
  switch (p.Phase) {
    case 0:
      return "GC... starting...";
    case 1:
      return fmt::format("GC... scanning manifests...  done {}  chunks {}  {}", p.ManifestsScanned,
                         p.ReachableChunks, FormatBytesProgress(p.ManifestBytesDone, p.ManifestBytesTotal));
    case 2:
      return fmt::format("GC... scanning cas...  done {}  garbage {}  {}", p.CasObjectsScanned,
                         p.GarbageObjects, FormatSize(p.CasBytesScanned));
    case 3:
      return fmt::format("GC... analyzing...  garbage {}  {}", p.GarbageObjects, FormatSize(p.GarbageBytes));
    case 4:
      if (dryRun) return "GC... deleting cas...  (dry-run)";
      return fmt::format("GC... deleting cas...  done {}/{}  {}", p.DeletedObjects, p.GarbageObjects,
                         FormatSize(p.DeletedBytes));
    case 5:
      return "GC... maintaining cache db...";
    default:
      return "GC...";
  }
}

void GcProgressReporter::Report(const GcProgress& progress) {
  const std::int32_t phase = progress.Phase;
  last_ = progress;
  // Phase 6 updates the counters but leaves phase_ alone, so a later FinishLine can draw the final
  // numbers under the phase shown last.
  if (phase == 6) return;
  const bool changed = phase != phase_;
  if (changed && lineOpen_) {
    // Must run before phase_ is updated: it draws the newest counters once more under the old
    // phase, then that line is ended.
    MaybeRender(true);
    line_.FinishLine();
    lineOpen_ = false;
  }
  phase_ = phase;
  MaybeRender(changed);
}

void GcProgressReporter::FinishLine(bool render) {
  if (render) MaybeRender(true);
  if (!lineOpen_) return;
  line_.FinishLine();
  lineOpen_ = false;
}

void GcProgressReporter::MaybeRender(bool force) {
  if (!throttle_.Pass(force)) return;
  GcProgress shown = last_;
  shown.Phase = phase_;
  line_.Overwrite(FormatLine(shown, options_.DryRun));
  lineOpen_ = true;
}

}  // namespace kovra
