#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "core/autonote/AutonoteFormat.h"

namespace kovra {

// `kovra autonote`: writes an automatic note into the primary snapshot's note.md, telling what
// changed since the secondary snapshot (the comparison source): the counts of added, changed and
// deleted files, and with --format detail their paths, at most 200 per kind. The comparison is
// the tree comparison of `kovra diff` (AutonoteService); the note is written whole through the
// note service, in the place the write mode says (AutonoteSection). Both selectors are resolved
// in one space by SnapshotSelector.
//
// Exit codes: 0; 1 failures; 2 usage errors (a missing or repeated option, no or several write
// modes, an unknown format, the same snapshot on both sides); 4 not a workspace, no manifest.db,
// a selector naming nothing; 130 canceled (nothing written).
class AutonoteCommand final : public ICliCommand {
 public:
  struct Options {
    std::optional<std::string> Primary;
    std::optional<std::string> Secondary;
    std::optional<std::string> Space;
    AutonoteFormat Format = AutonoteFormat::Standard;
    std::optional<AutonoteWriteMode> Mode;
  };

  std::string_view Name() const override { return "autonote"; }
  std::string_view Summary() const override {
    return "Write a note of what changed between two snapshots into the newer one's note.";
  }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // Fills `options`; false with the error line (e.g. "Error: --primary requires a value.").
  static bool TryParseArgs(const std::vector<std::string>& args, Options& options,
                           std::string& error);
};

}  // namespace kovra
