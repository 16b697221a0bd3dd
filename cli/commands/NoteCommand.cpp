#include "cli/commands/NoteCommand.h"

#include <algorithm>
#include <iostream>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "core/activity/SensitiveOptions.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/Utf16Order.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/snapshot/NoteService.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

bool EndsWithNewline(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

std::string_view NoteCommand::Usage() const {
  return "Usage:\r\n"
         "  kovra note [<space>]\r\n"
         "      List snapshots that have note.md.\r\n"
         "\r\n"
         "  kovra note [<space>] <id|@N> show\r\n"
         "      Print note.md to stdout.\r\n"
         "\r\n"
         "  kovra note [<space>] <id|@N> append <text>\r\n"
         "      Append <text> (non-interactive). Use shell here-strings for multi-line.\r\n"
         "\r\n"
         "  kovra note [<space>] <id|@N> overwrite <text>\r\n"
         "      Overwrite the entire note with <text>.\r\n"
         "\r\n"
         "  kovra note [<space>] <id|@N> clear\r\n"
         "      Clear all content (keep the file).\r\n"
         "\r\n"
         "Notes:\r\n"
         "  - If <space> is omitted, the CURRENT space pointer is used.\r\n"
         "  - <id> can be a full id or a unique prefix, or @N (N-th from newest; @0 is latest).\r\n"
         "  - PowerShell: quote @N. Example -> kovra note '@0' show\r\n"
         "  - PowerShell multi-line:\r\n"
         "      kovra note '@0' append @\"\r\n"
         "      line1\r\n"
         "      line2\r\n"
         "      \"@";
}

bool NoteCommand::IsAction(std::string_view word) {
  return AsciiText::EqualsIgnoreCase(word, "show") || AsciiText::EqualsIgnoreCase(word, "clear") ||
         SensitiveOptions::IsNoteTextAction(word);
}

std::string NoteCommand::Append(std::string_view current, std::string_view addition) {
  if (current.empty()) return std::string(addition);
  if (EndsWithNewline(current)) return std::string(current) + std::string(addition);
  return std::string(current) + "\n" + std::string(addition);
}

int NoteCommand::UsageError(const std::string& line) {
  return CliFailureReport::Usage(line + "\n" + std::string(Usage()) + "\n");
}

int NoteCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  const std::string& w = context->Workspace();
  if (args.empty()) return List(w, KovraPaths::ResolveSpaceName(w), stop);
  // The command has no options: every word is a space, a selector, an action or the text, by its
  // place, whatever it looks like; a space or selector that starts with "-" is simply not found.
  if (args.size() == 1) {
    if (IsAction(args[0])) return UsageError("Error: Missing <id|@N> before '" + args[0] + "'.");
    return List(w, KovraPaths::ResolveSpaceName(w, args[0]), stop);
  }
  std::string space;
  std::string selector;
  std::size_t actionIndex = 0;
  if (IsAction(args[1])) {
    space = KovraPaths::ResolveSpaceName(w);
    selector = args[0];
    actionIndex = 1;
  } else if (args.size() >= 3 && IsAction(args[2])) {
    space = KovraPaths::ResolveSpaceName(w, args[0]);
    selector = args[1];
    actionIndex = 2;
  } else {
    return UsageError("Error: Missing action (show/append/overwrite/clear).");
  }
  const std::string& action = args[actionIndex];
  const std::optional<std::string> text =
      actionIndex + 1 < args.size() ? std::optional<std::string>(args[actionIndex + 1])
                                    : std::nullopt;

  if (SnapshotSelector::IsBlank(selector)) {
    return UsageError("Error: The snapshot selector is empty. Give @N, a snapshot id or a snapshot "
                      "id prefix.");
  }
  std::string notePath;
  try {
    const std::string id =
        SnapshotSelector::Parse(selector, SnapshotSelectorWording::Listing).ResolveId(w, space);
    notePath = KovraPaths::GetNotePath(KovraPaths::GetSnapshotIdPath(w, space, id));
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    return CliFailureReport::Classified("Error: " + std::string(failure.what()) + "\n", failure);
  }

  NoteService::Ensure(notePath, true, stop);
  if (AsciiText::EqualsIgnoreCase(action, "show")) {
    std::cout << NoteService::Read(notePath, stop).value_or("") << "\n" << std::flush;
    return CliExitCodeClassifier::kSuccess;
  }
  if (AsciiText::EqualsIgnoreCase(action, "clear")) {
    NoteService::Clear(notePath, true, stop);
    return CliExitCodeClassifier::kSuccess;
  }
  if (AsciiText::EqualsIgnoreCase(action, "append")) {
    if (!text) return UsageError("Error: append requires <text>.");
    const std::string current = NoteService::Read(notePath, stop).value_or("");
    NoteService::Write(notePath,
                       NoteService::WriteOptions{.Text = Append(current, *text),
                                                 .FromFile = std::nullopt,
                                                 .Overwrite = true,
                                                 .EnsureUtf8Bom = true,
                                                 .UseCrLf = false},
                       stop);
    return CliExitCodeClassifier::kSuccess;
  }
  if (!text) return UsageError("Error: overwrite requires <text>.");
  NoteService::Write(notePath,
                     NoteService::WriteOptions{
                         .Text = *text, .FromFile = std::nullopt, .Overwrite = true, .EnsureUtf8Bom = true,
                         .UseCrLf = false},
                     stop);
  return CliExitCodeClassifier::kSuccess;
}

int NoteCommand::List(const std::string& w, const std::string& space, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  std::string spaceFolder;
  try {
    spaceFolder = KovraPaths::GetSnapshotsSpacePath(w, space);
  } catch (const ArgumentError& failure) {
    // A name that cannot be a folder name is the user's typing, not a crash.
    return CliFailureReport::Failed("Error: " + std::string(failure.what()) + "\n");
  }
  if (!FolderProbe::IsDirectory(spaceFolder)) {
    return CliFailureReport::NotFound("Error: No snapshots directory for space '" + space + "'.\n");
  }
  std::vector<std::string> names;
  for (std::string& name : RepositoryFolders::ListFolders(spaceFolder)) {
    if (!AsciiText::IsBlank(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return Utf16Order::Less(b, a); });
  bool any = false;
  for (const auto& name : names) {
    ThrowIfCancellationRequested(stop);
    if (DurableFiles::Exists(
            KovraPaths::Combine(KovraPaths::Combine(spaceFolder, name), "note.md"))) {
      std::cout << name << "\n";
      any = true;
    }
  }
  if (!any) std::cout << "(no notes)\n";
  std::cout << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
