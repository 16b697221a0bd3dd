#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"

namespace kovra {

// `kovra fuse <left> <right>`: makes a new complete snapshot in the output space whose tree is
// the union of two snapshots, the left one winning every path conflict (ManifestDb::FuseSnapshots;
// no content is read or written). Each selector is resolved in its own space by
// SnapshotSelector.
//
// The snapshot folder and its note.md are made before the fuse and deleted again unless the
// fuse's transaction committed, so the folder and the complete row exist together or not at all.
// Exit codes: 0; 1 is_windows mismatch or any failure of the fuse; 2 usage errors and invalid
// space names; 4 not a workspace, a missing space or manifest.db, a selector naming nothing;
// 130 cancelled during the fuse.
class FuseCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "fuse"; }
  std::string_view Summary() const override {
    return "Fuse two CAS snapshots into a new snapshot.";
  }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

 private:
  struct Options {
    std::string Left;
    std::string Right;
    std::optional<std::string> OutputSpace;
    std::optional<std::string> LeftSpace;
    std::optional<std::string> RightSpace;
    std::optional<std::string> Message;
  };

  // Fills `options`; on a usage error prints it with the usage text and returns false.
  bool ParseArguments(const std::vector<std::string>& args, Options& options) const;
  int UsageError(const std::string& line) const;
  // 0 when the space is valid and exists, else prints why and returns the exit code.
  static int CheckSpace(const std::string& workspaceRoot, const std::string& space,
                        std::string_view label);
};

}  // namespace kovra
