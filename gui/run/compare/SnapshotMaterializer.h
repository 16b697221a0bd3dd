#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;

namespace kovra::gui {

class CommandRun;
class CommandService;

// How a comparison window gets a snapshot's version of a file or folder without reading the
// content store: `kovra extract` into a private scratch folder, then work on the copy. Makes the
// scratch folders, builds the extract argument list, runs a command collecting its output, and
// turns relative paths into sub-paths below an output folder.
//
// Relative paths are used byte-exact: "\" is an ordinary character of a Linux name and is never
// turned into "/". Stateless; the path and text operations run on any thread, RunCollecting on
// the UI thread (it starts the run and returns; the outcome comes later on that thread).
class SnapshotMaterializer {
 public:
  // The exit code (-1 when the run gave none or failed to run) and the collected output.
  struct CollectedRun {
    int ExitCode = -1;
    QString Output;
  };
  using CollectedDone = std::function<void(const CollectedRun& run)>;

  // Creates and returns a new private folder (mode 0700) for one extraction:
  // <local data>/kovra/<name>/<32 hex digits>, the missing parents created too. The local data
  // folder is $XDG_DATA_HOME (~/.local/share) when it exists and is readable, else the per-user
  // configuration folder. Throws IoError when no per-user folder is known or the folder cannot be
  // created.
  static QString CreateLocalAppDataCacheRoot(const QString& name);
  // Creates and returns a new private folder (mode 0700) directly in the system's temporary
  // folder, named <name>-<32 hex digits>. It is made by one mkdir that fails on an existing name,
  // so nobody else can have prepared it or its contents. Throws IoError when it cannot be
  // created.
  static QString CreateTempSessionRoot(const QString& name);

  // The arguments after the program name of one extract run: "extract", "--space", the space
  // trimmed, "--output", the output folder as passed, the selector trimmed ("@0" when blank),
  // then "--file" and the normalised path without trailing "/" for a file; for a folder nothing
  // more when `wholeSnapshot` is set and the path is blank, else "--dir" and the normalised path
  // ending in "/" (an empty path becomes "/").
  static QStringList BuildExtractArgList(const QString& space, const QString& outputFolder,
                                         const QString& selector, const QString& relativePath,
                                         bool isFolder, bool wholeSnapshot);

  // Whether an extract run that ended with `exitCode` and printed `output` found nothing at its
  // path, which the snapshot then lacks: extract refuses such a path as not found (exit 4,
  // "… not found in snapshot '…'."). The same exit code for an unknown snapshot, space or
  // workspace is a failure, which its wording tells apart.
  static bool IsPathNotFound(int exitCode, const QString& output);

  // Starts "kovra" with `args` in `workingDirectory` on `commands` (never null: ArgumentError
  // naming "commands") and hands `done` what it printed once it has exited: the output is standard
  // output, a line end, standard error, a line end. A failure to run (a busy runner, a program
  // that cannot start) gives exit code -1 and the failure's message as the output. The run is a
  // child of `context` when one is given: destroyed with it, the child is cancelled and `done`
  // never runs. The runner is kept until the run has ended. Returns the run, for a caller that may
  // cancel it; it deletes itself once it has ended.
  static CommandRun* RunCollecting(std::shared_ptr<CommandService> commands, const QString& workingDirectory,
                            const QStringList& args, int maxBufferedItems, QObject* context, CollectedDone done);

  // Blank: empty. Otherwise trimmed, with every leading "/" removed.
  static QString NormalizeRelPathForCli(const QString& path);
  // `path` without the slashes it ends with.
  static QString TrimTrailingSlashes(QString path);
  static QString EnsureTrailingSlash(const QString& path);
  // Every NUL and "/" replaced by "_".
  static QString SanitizePathSegment(const QString& segment);
  // The sub-path below an output folder where extract puts `path`: the normalised path split at
  // "/", empty, "." and ".." segments dropped (not resolved), each segment sanitised.
  static QString RelPathToOsSubPath(const QString& path);
};

}  // namespace kovra::gui
