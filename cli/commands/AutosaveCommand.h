#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"

namespace kovra {

// `kovra autosave`: the save the desktop program runs on a timer. It is `kovra save` over the
// whole workspace (the same checks, lock, cancellation, progress and result block, through
// SaveCommand::RunParsed and the one save engine) with one difference: when the new snapshot's
// tree equals that of the space's newest complete snapshot, nothing is kept (no row, no folder,
// no chunk) and it prints "No changes since <id>." instead, so an idle workspace does not grow
// a snapshot per tick.
//
// Exit codes: as `kovra save`: 0 (a snapshot or no changes), 1, 2 usage errors, 4 not a workspace
// or a missing space, 5 blocked for safety, 130 canceled.
class AutosaveCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "autosave"; }
  std::string_view Summary() const override {
    return "Create a snapshot only when the workspace changed since the latest one.";
  }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;
};

}  // namespace kovra
