/*
 * Prepares and runs one extraction: a scratch folder is made, an argument list is built for it,
 * and the command's output is gathered until the run ends. The caller chains these steps, since no
 * method here calls the next. The path helpers are shared by the argument builder and by the
 * sub-path mapping, so the path asked for and the place where its copy is looked for start from
 * the same normalised text. Folder creation reports failure by throwing, whereas a run that fails
 * reports it through its callback.
 */
#include "gui/run/compare/SnapshotMaterializer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <exception>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/common/UserDataFolders.h"

namespace kovra::gui {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// The Id128 form has no braces or hyphens, which gives 32 hex digits that fit into one path
// segment.
QString NewSessionId() { return QUuid::createUuid().toString(QUuid::Id128); }

[[noreturn]] void ThrowCreateFailed(const QString& path, int error) {
  throw IoError("The scratch folder '" + path.toStdString() +
                "' could not be created: " + std::strerror(error) + ".");
}

// mkdir with mode 0700 for every missing folder of `path`; an existing parent is kept as it is.
void CreatePrivateFolders(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // The search starts at index 1 to skip the root slash. For "/a/b/c" it tries "/a" and "/a/b",
  // and leaves "/a/b/c" to the final call.
  for (qsizetype slash = native.indexOf('/', 1); slash != -1; slash = native.indexOf('/', slash + 1)) {
    const QByteArray parent = native.left(slash);
    if (::mkdir(parent.constData(), kPrivateFolderMode) != 0 && errno != EEXIST) ThrowCreateFailed(path, errno);
  }
  // Unlike for the parents, an existing folder is an error here: the last segment must be newly
  // made, or the session could share a folder with other contents.
  if (::mkdir(native.constData(), kPrivateFolderMode) != 0) ThrowCreateFailed(path, errno);
}

// The per-user local data folder when it exists and can be read, else the configuration folder.
QString LocalDataFolder() {
  const QString data = QString::fromStdString(UserDataFolders::LocalData());
  const QFileInfo info(data);
  // The empty test comes with the folder test because an empty name means that no data folder is
  // known.
  if (!data.isEmpty() && info.isDir() && info.isReadable()) return data;
  const QString config = QString::fromStdString(UserDataFolders::Config());
  if (config.isEmpty()) throw IoError("No per-user data folder is known (HOME is not set).");
  return config;
}

}  // namespace

QString SnapshotMaterializer::TrimTrailingSlashes(QString path) {
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QString SnapshotMaterializer::CreateLocalAppDataCacheRoot(const QString& name) {
  const QString root = LocalDataFolder() + QStringLiteral("/kovra/") + name + QLatin1Char('/') + NewSessionId();
  CreatePrivateFolders(root);
  return root;
}

QString SnapshotMaterializer::CreateTempSessionRoot(const QString& name) {
  // A fixed shared parent in the temporary folder could be prepared by another user; one mkdir
  // of an unguessable name either makes a folder that is ours alone or fails.
  const QString root = TrimTrailingSlashes(QDir::tempPath()) + QLatin1Char('/') + name + QLatin1Char('-') + NewSessionId();
  if (::mkdir(QFile::encodeName(root).constData(), kPrivateFolderMode) != 0) ThrowCreateFailed(root, errno);
  return root;
}

QStringList SnapshotMaterializer::BuildExtractArgList(const QString& space, const QString& outputFolder,
                                                      const QString& selector, const QString& relativePath,
                                                      bool isFolder, bool wholeSnapshot) {
  const QString trimmedSelector = selector.trimmed();
  QStringList args{QStringLiteral("extract"), QStringLiteral("--space"), space.trimmed(), QStringLiteral("--output"),
                   outputFolder, trimmedSelector.isEmpty() ? QStringLiteral("@0") : trimmedSelector};
  const QString normalized = NormalizeRelPathForCli(relativePath);
  if (!isFolder) {
    // The trailing slash is what separates the two forms: "/src/" is passed as "src" after
    // "--file" and as "src/" after "--dir".
    args << QStringLiteral("--file") << TrimTrailingSlashes(normalized);
  } else if (!(wholeSnapshot && normalized.trimmed().isEmpty())) {
    args << QStringLiteral("--dir") << EnsureTrailingSlash(normalized);
  }
  return args;
}

// The two connections share one buffer, which lives as long as they do. Everything that can be
// told about the run, including a failure to start that it reports as a result, reaches `done`
// from the Finished handler; only a missing runner throws to the caller.
CommandRun* SnapshotMaterializer::RunCollecting(std::shared_ptr<CommandService> commands,
                                              const QString& workingDirectory, const QStringList& args,
                                              int maxBufferedItems, QObject* context, CollectedDone done) {
  if (!commands) throw ArgumentError("The command runner is required.", "commands");
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = args;
  cmd.WorkingDirectory = workingDirectory;
  CommandOutputOptions options;
  options.ReadMode = CommandReadMode::Chunk;
  options.ProgressFlushInterval = std::chrono::milliseconds(0);
  options.MaxBufferedItems = maxBufferedItems;
  cmd.OutputOptions = options;
  struct Collected {
    QString StandardOutput;
    QString StandardError;
  };
  // Kept in separate strings because chunks of both streams can arrive interleaved, and joining
  // them on arrival would mix their lines.
  const auto collected = std::make_shared<Collected>();
  auto* run = new CommandRun(*commands, cmd, context);
  QObject::connect(run, &CommandRun::OutputReady, run, [collected](const CommandOutput& item) {
    if (item.Kind == CommandOutputKind::StdOut) collected->StandardOutput += item.Text;
    if (item.Kind == CommandOutputKind::StdErr) collected->StandardError += item.Text;
  });
  // Connected before Start, so that a result reported early is not lost. The captured `commands`
  // keeps the runner alive, because the run was given only a reference to it.
  QObject::connect(run, &CommandRun::Finished, run,
                   [run, commands, collected, done = std::move(done)](const CommandResult& result) {
    // The run is the sender of the signal being handled, so it is deleted later from the event
    // loop and not here.
    run->deleteLater();
    if (!result.Error) {
      // Output "a" and error "b" become "a\nb\n"; a silent run gives two line ends, so the text is
      // not empty even then.
      done({result.ExitCode.value_or(-1),
            collected->StandardOutput + QLatin1Char('\n') + collected->StandardError + QLatin1Char('\n')});
      return;
    }
    try {
      std::rethrow_exception(result.Error);
    } catch (const std::exception& error) {
      done({-1, QString::fromUtf8(error.what())});
    } catch (...) {
      done({-1, QStringLiteral("The command could not run.")});
    }
  });
  run->Start();
  return run;
}

bool SnapshotMaterializer::IsPathNotFound(int exitCode, const QString& output) {
  constexpr int kNotFoundExit = 4;
  // The exit code alone is not enough, since other missing things end with it too; the wording
  // must match as well.
  return exitCode == kNotFoundExit && output.contains(QLatin1String(" not found in snapshot '"));
}

QString SnapshotMaterializer::NormalizeRelPathForCli(const QString& path) {
  QString text = path.trimmed();
  qsizetype leading = 0;
  while (leading < text.size() && text[leading] == QLatin1Char('/')) ++leading;
  return text.mid(leading);
}

QString SnapshotMaterializer::EnsureTrailingSlash(const QString& path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString SnapshotMaterializer::SanitizePathSegment(const QString& segment) {
  QString text = segment;
  text.replace(QChar(u'\0'), QLatin1Char('_'));
  text.replace(QLatin1Char('/'), QLatin1Char('_'));
  return text;
}

QString SnapshotMaterializer::RelPathToOsSubPath(const QString& path) {
  QStringList kept;
  // The result can only go downwards: "/a/./../b//c" gives "a/b/c", where resolving ".." would
  // have given "b/c".
  for (const QString& segment : NormalizeRelPathForCli(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) continue;
    kept << SanitizePathSegment(segment);
  }
  return kept.join(QLatin1Char('/'));
}

}  // namespace kovra::gui
