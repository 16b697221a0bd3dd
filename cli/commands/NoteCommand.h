#pragma once

#include <string>
#include <string_view>

#include "cli/host/ICliCommand.h"

namespace kovra {

// `kovra note`: lists the snapshots of a space that have a note, and shows, appends to,
// overwrites or clears one note (NoteService). Exit codes: 0 success, 2 usage errors, 4 not a
// workspace or no snapshots folder, the classified code of a selector failure, 1 for a space
// name that cannot name a folder.
class NoteCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "note"; }
  std::string_view Summary() const override { return "List/Show/Edit snapshot notes."; }
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  static bool IsAction(std::string_view word);
  // The current text, a line feed unless it already ends a line, and the addition.
  static std::string Append(std::string_view current, std::string_view addition);

 private:
  int List(const std::string& workspaceRoot, const std::string& space, std::stop_token stop);
  int UsageError(const std::string& line);
};

}  // namespace kovra
