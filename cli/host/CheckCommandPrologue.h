#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliOptionValue.h"
#include "cli/host/LostSnapshotFolders.h"
#include "core/cas/manifestdb/ManifestSnapshotHeader.h"
#include "core/cas/manifestdb/ManifestSnapshotRef.h"

namespace kovra {

// What `kovra verify` and `kovra validate` do before their own check: read
// "[--space <space>] [--parallel <N>] <selector>" (plus the command's own options), open the
// workspace and its manifest.db, resolve the selector in the space and find the space's
// complete snapshots whose folder is gone. Every failure is written here with the command's
// usage; the command only ends with the code. Main thread.
class CheckCommandPrologue {
 public:
  struct Request {
    std::string_view Usage;
    CliManifestWording ManifestWording = CliManifestWording::Check;
    // Adds the command's own rows to the shared ones.
    std::function<void(CliOptionTable&)> MoreOptions;
    // Which words that are no option are refused as unknown ones; the others are positionals.
    bool (*IsOptionWord)(std::string_view word) = &CliOptionValue::LooksLikeOption;
    // Also reads the snapshot's header (validate checks its version).
    bool ReadHeader = false;
  };
  struct Opened {
    std::string Workspace;
    std::string Space;
    std::string ManifestPath;
    std::optional<int> Parallel;
    ManifestSnapshotRef Snapshot;
    ManifestSnapshotHeader Header;
    std::vector<LostSnapshotFolder> Lost;
  };

  // Fills `opened`, or writes the failure and gives the exit code. A cancel passes on.
  static std::optional<int> Open(const std::vector<std::string>& args, const Request& request,
                                 Opened& opened, std::stop_token stop);
  // The worker count: --parallel, else the configuration's, capped by the processor count and at
  // least 1; a changed request is noted on standard error.
  static int Workers(const Opened& opened);
};

}  // namespace kovra
