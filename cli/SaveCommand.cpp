/*
 * Creates one snapshot of the current workspace, either whole through SaveService or limited to
 * named scopes through ScopedSaveFlow. Run prepares the folders and a new id, then writes the
 * note, the chunks and the manifest entries. An exception in that stage is held until the writer,
 * the manifest database and the chunk store are closed, and only then is the snapshot folder
 * removed and the error reported. File metadata is staged during the save and committed last, once
 * the snapshot stands, so a failure there is only a warning.
 */
#include "cli/SaveCommand.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionValue.h"
#include "cli/RollbackScope.h"
#include "cli/ScopedSaveFlow.h"
#include "core/activity/SensitiveOptions.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/cas/filemeta/StagedFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/cas/save/InterruptedSaveRecovery.h"
#include "core/cas/save/SaveService.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/UtcTicks.h"
#include "core/note/NoteService.h"

namespace kovra {
namespace {

// The whole text must be one number from 1 to INT_MAX. " 8 " gives 8, while "8x", "0", "-3" and an
// empty text give nullopt.
std::optional<int> ParsePositiveInt(std::string_view text) {
  const std::string trimmed(AsciiText::Trim(text));
  if (trimmed.empty()) return std::nullopt;
  // strtol signals overflow through errno but never clears it, so an old ERANGE would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(trimmed.c_str(), &end, 10);
  // The INT_MAX test matters where long is wider than int: 2147483648 fits a 64-bit long but not
  // the result.
  if (end == trimmed.c_str() || *end != '\0' || errno == ERANGE || value <= 0 ||
      value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

void CreateFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // An existing folder is no error. create_directories then returns false with a clear error code,
  // which is why the code is tested and not the return value.
  if (error) {
    throw IoError("Failed to create the folder '" + path + "': " + error.message() + ".");
  }
}

}  // namespace

std::string_view SaveCommand::Usage() const {
  return "Usage:\n"
         "  kovra save [--full] [--parallel <N>] [--space <space>] [--dir <path>]... [--file "
         "<path>]... [--base <snapshot>] [-m <message> | --message <message>]\n"
         "\n"
         "Options:\n"
         "  --full           Create a CAS snapshot by fully reprocessing all files,\n"
         "                   ignoring any existing file meta cache.\n"
         "\n"
         "  --parallel <N>   Override the default parallelism for file processing.\n"
         "                   N must be a positive integer.\n"
         "\n"
         "  --space <space>  Use the specified space instead of the current space.\n"
         "\n"
         "  --dir <path>     Scoped save: scan ONLY the specified directory subtree "
         "(workspace-relative)\n"
         "                   and replace that subtree in the new snapshot.\n"
         "                   Multiple --dir may be specified.\n"
         "\n"
         "  --file <path>    Scoped save: scan ONLY the specified file (workspace-relative)\n"
         "                   and upsert that file in the new snapshot.\n"
         "                   Multiple --file may be specified.\n"
         "\n"
         "  --base <snap>    Base snapshot for scoped save.\n"
         "                   <snap> may be a full snapshot_id, an ID prefix, or @N (offset from "
         "latest).\n"
         "                   If omitted for scoped save, latest snapshot in the space is used.\n"
         "\n"
         "  -m, --message    Write a note to <id>/note.md.\n"
         "                   If omitted, an empty <id>/note.md is created.\n";
}

std::unique_ptr<ProgressReporter<SaveProgress>> SaveCommand::CreateSaveCompactProgressReporter(
    bool scoped) {
  // The getters are filled by position, so their order has to follow the fields of Getters.
  ProgressReporter<SaveProgress>::Getters getters{
      [](const SaveProgress& p) { return p.ProcessedFiles; },
      [](const SaveProgress& p) { return p.TotalFiles; },
      [](const SaveProgress& p) { return p.ProcessedBytes; },
      [](const SaveProgress& p) { return p.TotalBytes; },
      nullptr,
      [](const SaveProgress& p) { return p.IsTotalFinalized; }};
  // Only a scoped save gives the reporter the current file.
  if (scoped) getters.Path = [](const SaveProgress& p) { return p.CurrentFile; };
  return std::make_unique<ProgressReporter<SaveProgress>>(
      scoped ? "Saving (scoped)." : "Saving (CAS).", std::move(getters), std::cerr,
      isatty(STDERR_FILENO) == 0);
}

int SaveCommand::UsageError(const std::string& line) const {
  std::cerr << line << "\n" << Usage() << std::flush;
  return 2;
}

// Option names match regardless of case, so --FULL works like --full. The message option is the
// exception: SensitiveOptions decides which spellings count.
bool SaveCommand::ParseArguments(const std::vector<std::string>& args, Options& options) const {
  auto is = [](const std::string& arg, std::string_view name) {
    return AsciiText::EqualsIgnoreCase(arg, name);
  };
  bool parallelSeen = false;
  bool messageSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // Lets each branch report and return false in one statement. The code from UsageError is
    // dropped here, and Run returns 2 itself.
    auto missing = [&](const std::string& line) {
      UsageError(line);
      return false;
    };
    if (is(arg, "--full")) {
      options.Full = true;
    } else if (is(arg, "--space")) {
      if (!hasValue) return missing("Error: --space requires a value.");
      if (const auto error = CliOptionValue::Assign(options.Space, "--space", args[++i])) {
        return missing("Error: " + *error);
      }
    } else if (is(arg, "--parallel")) {
      if (!hasValue) return missing("Error: --parallel requires a value.");
      if (const auto error = CliOptionValue::Once(parallelSeen, "--parallel")) {
        return missing("Error: " + *error);
      }
      options.Parallel = ParsePositiveInt(args[++i]);
      if (!options.Parallel) return missing("Error: --parallel must be a positive integer.");
    } else if (is(arg, "--dir")) {
      if (!hasValue) return missing("Error: --dir requires a value.");
      // Repeated --dir and --file options add up, and the paths are stored as typed. They are not
      // checked during parsing.
      options.Dirs.push_back(args[++i]);
    } else if (is(arg, "--file")) {
      if (!hasValue) return missing("Error: --file requires a value.");
      options.Files.push_back(args[++i]);
    } else if (is(arg, "--base")) {
      if (!hasValue) return missing("Error: --base requires a value.");
      if (const auto error = CliOptionValue::Assign(options.Base, "--base", args[++i])) {
        return missing("Error: " + *error);
      }
    } else if (SensitiveOptions::IsSaveMessageOption(arg)) {
      if (!hasValue) return missing("Error: -m/--message requires a value.");
      if (const auto error = CliOptionValue::Once(messageSeen, "-m/--message")) {
        return missing("Error: " + *error);
      }
      options.Message = args[++i];
    } else {
      UsageError("Error: Unknown argument '" + arg + "'.");
      return false;
    }
  }
  // This check waits for the end of the loop because --base may stand before the --dir or --file
  // that makes it valid. A blank --base is accepted even without a scope.
  const bool scoped = !options.Dirs.empty() || !options.Files.empty();
  if (!scoped && options.Base && !AsciiText::IsBlank(*options.Base)) {
    UsageError("Error: --base is only valid with --dir/--file (scoped save).");
    return false;
  }
  return true;
}

int SaveCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  Options options;
  if (!ParseArguments(args, options)) return 2;
  const bool scoped = !options.Dirs.empty() || !options.Files.empty();

  const std::string w = std::filesystem::current_path().string();
  std::error_code fsError;
  if (!std::filesystem::is_directory(KovraPaths::GetKovraRoot(w), fsError)) {
    std::cerr << "Error: This directory is not a Kovra workspace.\n"
              << "       Please run 'kovra init' first.\n"
              << std::flush;
    return 4;
  }
  const std::string space = KovraPaths::ResolveSpaceName(w, options.Space.value_or(""));
  // The resolved name is checked, not just the option, so a name that came from elsewhere has to
  // pass too. This happens before the name becomes part of a path. By the pattern in the message,
  // a name has at most 64 characters: one letter and up to 63 more.
  if (!KovraSpaceNameRules::IsValid(space)) {
    std::cerr << "Error: Invalid space name '" << space << "'.\n"
              << "       Space name must match: [a-z][a-z0-9_-]{0,63}\n"
              << std::flush;
    return 1;
  }
  // A save does not create its space. A mistyped name therefore ends here with code 4 instead of
  // starting a new space.
  if (!std::filesystem::is_directory(KovraPaths::GetSnapshotsSpacePath(w, space), fsError)) {
    std::cerr << "Error: Space '" << space << "' does not exist.\n"
              << "       Create the space first, then run save again.\n"
              << std::flush;
    return 4;
  }

  // These three folders are shared by all snapshots and are never registered for rollback, so they
  // stay after a failed save. An exception here leaves Run, since the try block has not begun.
  CreateFolder(KovraPaths::GetStoreRoot(w));
  CreateFolder(KovraPaths::GetManifestsRoot(w));
  CreateFolder(KovraPaths::GetCasStoreRoot(w));

  // This id ties the parts together: it names the snapshot folder, is handed to the manifest
  // writer and appears in the result block.
  const std::string snapshotId = KovraSnapshotIdGenerator::CreateForWorkspace(w, space);
  const int requested =
      options.Parallel ? *options.Parallel : KovraConfig::BuiltInDefaultParallelism(w);
  int cpu = KovraConfig::AvailableProcessorCount();
  // A count of zero or less also becomes 1, which keeps the clamp below from giving fewer than one
  // worker.
  if (cpu < 2) cpu = 1;
  // With cpu 8, a request of 16 gives 8 and a request of 3 stays 3. A configured default is
  // clamped the same way, so the note can appear without the option.
  const int parallel = requested < 1 ? 1 : std::min(cpu, requested);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }
  const int zstdLevel = KovraConfig::BuiltInDefaultZstdLevel(w);
  const std::string snapshotFolder = KovraPaths::GetSnapshotIdPath(w, space, snapshotId);
  const std::string notePath = KovraPaths::GetNotePath(snapshotFolder);
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  // Declared outside the inner block, so the writer, the database and the chunk store are gone
  // before the folder can be deleted.
  RollbackScope rollback;
  const InterruptedSaveRecovery recovery(w);

  // The cache and the reporter are needed after the inner block, for the commit, the final
  // progress line and the cleanup after a failure.
  std::unique_ptr<StagedFileMetaCache> cache;
  std::unique_ptr<ProgressReporter<SaveProgress>> reporter;
  std::vector<std::string> skipSummary;
  std::optional<std::string> warning;
  // The exception is only stored in the catch block. Reporting it there would come before the
  // writer has cleaned up and the database has closed.
  std::exception_ptr failure;
  bool snapshotCompleted = false;
  {
    const Blake3HashCalculator hashCalculator;
    // The writer's tripwire digest; it must outlive the writer.
    const auto tripwireHasher = hashCalculator.CreateIncrementalHasher();
    std::unique_ptr<ZstdCasChunkStore> chunkStore;
    std::unique_ptr<ManifestDb> manifestDb;
    std::unique_ptr<ManifestDbSnapshotWriter> writer;
    try {
      // Registration comes before creation, so a folder is covered even when the very next step
      // fails.
      rollback.RegisterDirectory(snapshotFolder);
      CreateFolder(snapshotFolder);
      // The presence of the option decides, not its text: `-m ""` still takes the Write path,
      // which replaces an existing note.
      if (options.Message) {
        NoteService::Write(notePath,
                           NoteService::WriteOptions{.Text = *options.Message,
                                                     .FromFile = std::nullopt,
                                                     .Overwrite = true,
                                                     .EnsureUtf8Bom = true,
                                                     .UseCrLf = true},
                           stop);
      } else {
        NoteService::Ensure(notePath, true, stop);
      }
      // Staging keeps the new entries apart from the SQLite cache until Commit. A save that fails
      // disposes of the staged cache without committing it.
      cache = std::make_unique<StagedFileMetaCache>(
          std::make_unique<SqliteFileMetaCache>(KovraPaths::GetFileMetaDbPath(w)), options.Full);
      chunkStore = std::make_unique<ZstdCasChunkStore>(KovraPaths::GetCasStoreRoot(w), zstdLevel,
                                                       ZstdCasChunkStore::kSaveFlushGroupSize);
      reporter = CreateSaveCompactProgressReporter(scoped);

      manifestDb = ManifestDb::Open(manifestPath);
      writer = manifestDb->BeginSnapshotWriter(w, space, snapshotId, snapshotFolder, kVersion,
                                               UtcTicks::Now(), false, tripwireHasher.get());

      // Lines are collected rather than printed so that they do not break into the progress line.
      // They appear only after a successful save.
      const auto addSkipLine = [&skipSummary](const std::string& line) {
        skipSummary.push_back(line);
      };
      if (scoped) {
        // The context carries plain pointers to objects owned here. They stay valid because the
        // call returns before any of them is reset.
        ScopedSaveFlow::Run(
            ScopedSaveFlow::Context{.WorkspaceRoot = w,
                                    .Space = space,
                                    .DirScopes = options.Dirs,
                                    .FileScopes = options.Files,
                                    .BaseSelector = options.Base,
                                    .FullSave = options.Full,
                                    .Parallelism = parallel,
                                    .Cache = cache.get(),
                                    .ChunkStore = chunkStore.get(),
                                    .HashCalculator = &hashCalculator,
                                    .Progress = reporter.get(),
                                    .LineSink = addSkipLine,
                                    .ManifestPath = manifestPath,
                                    .Writer = writer.get()},
            std::cout, stop);
      } else {
        SaveService service(cache.get(), chunkStore.get(), &hashCalculator);
        service.RunCore(w, writer.get(), kVersion, kAverageChunkSize, kMinChunkSize,
                        kMaxChunkSize, parallel, reporter.get(), w, stop, addSkipLine,
                        options.Full);
      }
      // Reached only when the chosen flow returned normally. From here on neither Abort nor the
      // destructor removes the snapshot folder.
      snapshotCompleted = true;
      rollback.MarkCompleted();
    } catch (...) {
      failure = std::current_exception();
    }
    // Destroying a writer that has no root tree hash removes the pending snapshot's rows and the
    // tree files it stored first; only then may manifest.db close.
    writer.reset();
    // The writer came from this database, so it has to be destroyed first.
    manifestDb.reset();
    chunkStore.reset();
  }

  if (failure) {
    // Aborting here removes the folder before the error is printed, rather than when Run returns.
    if (!snapshotCompleted) rollback.Abort();
    int code = 1;
    try {
      // Rethrowing lets the handlers sort the stored exception by type. The cancellation handler
      // stands first so that a cancel gives 130 and not a general error code.
      std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
      std::cerr << "\nCanceled.\n" << std::flush;
      code = 130;
    } catch (const std::exception& error) {
      std::cerr << "\nError:\n" << error.what() << "\n" << std::flush;
      code = CliExitCodeClassifier::FromException(error, 1);
    }
    try {
      // The cache is still null if the failure came before its creation, for example while the
      // note was being written.
      if (cache) cache->Dispose();
    } catch (...) {
      // Dropping staged entries cannot change the outcome that was already reported.
    }
    return code;
  }

  try {
    // A cancel that arrives only now can no longer undo the snapshot. It becomes a warning, and
    // the command still returns 0. The cache cannot be null here because the try block ran to its
    // end.
    cache->Commit(stop);
  } catch (const OperationCanceledError&) {
    warning =
        "Warning: Snapshot save completed, but file metadata cache update was canceled. The "
        "committed snapshot remains valid; future incremental reuse may be reduced until the "
        "cache is refreshed.";
  } catch (const std::exception& error) {
    // The warning is kept until the result block is out, so it does not get lost between the
    // progress line and the result.
    warning = std::string("Warning: Snapshot save completed, but file metadata cache update "
                          "failed: ") +
              error.what() +
              ". The committed snapshot remains valid; future incremental reuse may be reduced "
              "until the cache is refreshed.";
  }

  reporter->FlushCompletedLine();
  std::cerr << "\n" << std::flush;
  if (!skipSummary.empty()) {
    std::cout << "Skipped\n";
    for (const auto& line : skipSummary) std::cout << "  " << line << "\n";
    std::cout << "\n";
  }
  // Both flags shape the label: `--dir a --full` gives "scoped (CAS, full rehash)", and no options
  // at all give "CAS (incremental)".
  const char* mode = scoped ? (options.Full ? "scoped (CAS, full rehash)"
                                             : "scoped (CAS, incremental)")
                            : (options.Full ? "full (CAS, full rescan)" : "CAS (incremental)");
  // Parallel shows the clamped value, which can differ from the one on the command line.
  std::cout << "Mode        : " << mode << "\n"
            << "Space       : " << space << "\n"
            << "Snapshot    : " << snapshotId << "\n"
            << "ManifestDB  : " << manifestPath << "\n"
            << "ZstdLevel   : " << zstdLevel << "\n"
            << "Parallel    : " << parallel << "\n"
            << std::flush;
  // Standard output was flushed just before, so on a shared terminal the warning follows the
  // result block.
  if (warning) std::cerr << "\n" << *warning << "\n" << std::flush;
  try {
    cache->Dispose();
  } catch (...) {
    // The snapshot is complete; a cache that does not close cleanly changes nothing of it.
  }
  return 0;
}

}  // namespace kovra
