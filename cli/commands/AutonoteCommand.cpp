#include "cli/commands/AutonoteCommand.h"

#include <iostream>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "core/autonote/AutonoteSection.h"
#include "core/autonote/AutonoteService.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

std::optional<AutonoteWriteMode> WriteModeOf(std::string_view arg) {
  if (AsciiText::EqualsIgnoreCase(arg, "--append")) return AutonoteWriteMode::Append;
  if (AsciiText::EqualsIgnoreCase(arg, "--replace")) return AutonoteWriteMode::Replace;
  if (AsciiText::EqualsIgnoreCase(arg, "--overwrite")) return AutonoteWriteMode::Overwrite;
  return std::nullopt;
}

}  // namespace

std::string_view AutonoteCommand::Usage() const {
  return "Usage:\n"
         "  kovra autonote --primary <snapshot> --secondary <snapshot> [--space <space>]\n"
         "                 [--format standard|detail] (--append | --replace | --overwrite)\n"
         "\n"
         "Options:\n"
         "  --primary <snap>    The snapshot whose note.md receives the note.\n"
         "  --secondary <snap>  The snapshot compared with (usually the older one).\n"
         "                      <snap> may be a full snapshot_id, an ID prefix, or @N (offset "
         "from latest).\n"
         "  --space <space>     Space of both snapshots. If omitted, the current space is used.\n"
         "  --format <f>        standard: counts of added, changed and deleted files (default).\n"
         "                      detail: also their paths, at most 200 per kind.\n"
         "  --append            Add the note after the existing text.\n"
         "  --replace           Replace the last automatic note; append when there is none.\n"
         "  --overwrite         Replace the entire note.\n";
}

bool AutonoteCommand::TryParseArgs(const std::vector<std::string>& args, Options& options,
                                   std::string& error) {
  options = Options{};
  std::optional<std::string> format;
  const auto refusal =
      CliOptionTable()
          .Single({"--primary"}, "--primary", options.Primary)
          .Single({"--secondary"}, "--secondary", options.Secondary)
          .Single({"--space"}, "--space", options.Space)
          .Single({"--format"}, "--format", format)
          .Flag({"--append", "--replace", "--overwrite"},
                [&options](const std::string& word) -> std::optional<std::string> {
                  if (options.Mode) return "Give only one of --append, --replace and --overwrite.";
                  options.Mode = WriteModeOf(word);
                  return std::nullopt;
                })
          .Parse(args);
  if (refusal) {
    error = "Error: " + refusal->Message;
    return false;
  }
  if (format) {
    const std::string_view value = AsciiText::Trim(*format);
    if (AsciiText::EqualsIgnoreCase(value, "detail")) {
      options.Format = AutonoteFormat::Detail;
    } else if (!AsciiText::EqualsIgnoreCase(value, "standard")) {
      error = "Error: --format must be 'standard' or 'detail'.";
      return false;
    }
  }
  if (!options.Primary || !options.Secondary) {
    error = "Error: autonote requires --primary <snapshot> and --secondary <snapshot>.";
    return false;
  }
  if (!options.Mode) {
    error = "Error: autonote requires one of --append, --replace and --overwrite.";
    return false;
  }
  return true;
}

int AutonoteCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  Options options;
  std::string parseError;
  if (!TryParseArgs(args, options, parseError)) {
    return CliFailureReport::Usage(parseError + "\n" + std::string(Usage()));
  }
  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  const std::string& w = context->Workspace();

  std::string space;
  ManifestSnapshotRef primary;
  ManifestSnapshotRef secondary;
  AutonoteChanges changes;
  std::string notePath;
  try {
    space = context->Space(options.Space);
    context->ThrowIfManifestMissing();
    const std::string dbPath = context->ManifestPath();
    ManifestDbReader reader(dbPath);
    const auto resolve = [&](const std::string& selector) {
      return SnapshotSelector::Parse(selector, SnapshotSelectorWording::Diff)
          .ResolveReference(reader, w, space, stop);
    };
    primary = resolve(*options.Primary);
    secondary = resolve(*options.Secondary);
    if (primary.SnapshotId == secondary.SnapshotId) {
      return CliFailureReport::Usage("Error: --primary and --secondary name the same snapshot '" +
                                     primary.SnapshotId + "'. Give two different snapshots.\n");
    }
    changes = AutonoteService::Compare(dbPath, secondary.Seq, primary.Seq,
                                       options.Format == AutonoteFormat::Detail,
                                       KovraPaths::GetTempRoot(w), stop);
    const std::string snapshotFolder = KovraPaths::GetSnapshotIdPath(w, space, primary.SnapshotId);
    // Never written behind a link planted in place of the snapshot's folder or above it.
    ConfinedStore::OpenFolder(KovraPaths::GetKovraRoot(w), snapshotFolder, true);
    notePath = KovraPaths::GetNotePath(snapshotFolder);
    const std::string section = AutonoteSection::Format(changes, secondary.SnapshotId,
                                                        UtcTicks::Now(), options.Format);
    AutonoteService::WriteSection(notePath, section, *options.Mode, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("Canceled.\n");
  } catch (const std::exception& error) {
    return CliFailureReport::Classified("Error: " + std::string(error.what()) + "\n", error);
  }

  std::cout << "Space       : " << space << "\n"
            << "Primary     : " << primary.SnapshotId << "\n"
            << "Secondary   : " << secondary.SnapshotId << "\n"
            << "Added       : " << changes.Added << "\n"
            << "Changed     : " << changes.Changed << "\n"
            << "Deleted     : " << changes.Deleted << "\n"
            << "Note        : " << notePath << "\n"
            << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
