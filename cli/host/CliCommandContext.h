#pragma once

#include <optional>
#include <string>

namespace kovra {

// How a command words a missing manifest.db; each command keeps the text its users know.
enum class CliManifestWording {
  // "manifest.db not found: <path>", for commands that print it in their own frame or throw it.
  Short,
  Extract,
  Fuse,
  Validate,
  // verify and every repair subcommand
  Check,
};

// What a repository command works on: the workspace (the current directory holding ".kovra"),
// its space and its manifest.db. Opening writes the failure lines itself, so a command only ends
// with the code. A value type; main thread.
class CliCommandContext {
 public:
  // The current workspace, or none after CliWorkspace::CurrentOrReport wrote its two lines.
  static std::optional<CliCommandContext> Open();

  const std::string& Workspace() const { return workspace_; }
  std::string ManifestPath() const;
  // The space an option names, else the current space.
  std::string Space(const std::optional<std::string>& option) const;

  // True when anything stands at manifest.db's path (the opening refuses what is not a database
  // file) other than the database a killed first save left (UncommittedManifestDb); otherwise
  // writes `wording`'s lines on standard error.
  bool RequireManifest(CliManifestWording wording) const;
  // Throws FileNotFoundError with the short wording when nothing stands at manifest.db's path,
  // for commands whose catch reports and classifies it.
  void ThrowIfManifestMissing() const;
  bool HasManifest() const;
  // The lines (each ending in "\n", the short wording without one) for a missing manifest.db.
  static std::string MissingManifestText(CliManifestWording wording,
                                         const std::string& manifestPath);

 private:
  explicit CliCommandContext(std::string workspace) : workspace_(std::move(workspace)) {}

  std::string workspace_;
};

}  // namespace kovra
