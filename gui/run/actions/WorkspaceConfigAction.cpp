#include "gui/run/actions/WorkspaceConfigAction.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/common/KovraConfig.h"
#include "core/common/fs/SmallTextFile.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandErrorLine.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandRun.h"

namespace kovra::gui {

namespace {

// What `kovra` itself uses when config.json names no value: 8 workers capped by the processors
// this process may use, and level 4.
WorkspaceConfigAction::ConfigValues CommandLineDefaults() {
  return {KovraConfig::EffectiveZstdLevel(std::nullopt),
          KovraConfig::EffectiveParallelism(std::nullopt, KovraConfig::AvailableProcessorCount())};
}

std::optional<int> Int32(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT32_MAX) return std::nullopt;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// The action's own tail: non-empty lines only, cut to exactly maxChars, no marker.
QString ConfigTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  QString text;
  for (std::size_t i = tail.size() > window ? tail.size() - window : 0; i < tail.size(); ++i) {
    if (tail[i].Text.isEmpty()) continue;
    text += tail[i].Text + QLatin1Char('\n');
    if (text.size() >= maxChars) break;
  }
  return text.left(maxChars);
}

}  // namespace

WorkspaceConfigAction::ConfigValues WorkspaceConfigAction::ParseEffective(const std::string& text) {
  ConfigValues values = CommandLineDefaults();
  const nlohmann::json root = nlohmann::json::parse(text);
  if (!root.is_object()) return values;
  if (const auto level = Int32(root, "zstdLevel")) values.ZstdLevel = std::clamp(*level, 1, 22);
  if (const auto parallel = Int32(root, "defaultParallelism")) values.Parallel = std::max(1, *parallel);
  return values;
}

std::optional<WorkspaceConfigAction::ConfigValues> WorkspaceConfigAction::TryReadEffective(
    QWidget* control, const QString& workspace) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return std::nullopt;
  const QString path = QDir(workspace).filePath(QStringLiteral(".kovra/config.json"));
  if (!QFileInfo::exists(path)) return CommandLineDefaults();
  try {
    return ParseEffective(SmallTextFile::ReadAll(path.toStdString()));
  } catch (const std::exception& error) {
    UserMessages::Inform(owner, QStringLiteral("Config read failed"), QStringLiteral("Failed to read workspace config."),
                     QString::fromUtf8(error.what()), MessageWindowIcon::Error);
    return std::nullopt;
  }
}

void WorkspaceConfigAction::TrySet(QWidget* control, const QString& workspace,
                                   std::optional<int> parallel, std::optional<int> zstdLevel,
                                   ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  if (!parallel && !zstdLevel) return ReportDone(done, true);
  const QStringList arguments = BuildConfigSetArgList(parallel, zstdLevel);
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = arguments;
  cmd.WorkingDirectory = workspace;
  // The window may be closed while the command runs; the message then has no owner to show in.
  CommandRun::Launch(commands_, cmd, [owner = QPointer<QWidget>(owner), workspace, arguments,
                                      done = std::move(done)](const CommandResult& result) {
    const QString display = CommandLineFormatter::Format(arguments);
    if (result.Error) {
      UserMessages::Inform(owner, QStringLiteral("Config update failed"), QStringLiteral("Failed to run 'kovra config set'."),
                       UserMessages::ErrorMessageText(result.Error), MessageWindowIcon::Error);
      return ReportDone(done, false);
    }
    const int code = result.ExitCode.value_or(-1);
    if (code == 0) {
      UserMessages::Inform(owner, QStringLiteral("Config updated"), QStringLiteral("Workspace config was updated successfully."),
                       QStringLiteral("Command:\nkovra ") + display, MessageWindowIcon::Info);
      return ReportDone(done, true);
    }
    UserMessages::Inform(owner, QStringLiteral("Config update failed"),
                     CommandErrorLine::Beneath(
                         QStringLiteral("'kovra %1' returned exit code %2.").arg(display).arg(code), result.Tail),
                     UserMessages::ResultDetails(workspace, std::nullopt, display, {},
                                             ConfigTail(result.Tail, 80, 16000)),
                     MessageWindowIcon::Error);
    ReportDone(done, false);
  });
}

QStringList WorkspaceConfigAction::BuildConfigSetArgList(std::optional<int> parallel,
                                                         std::optional<int> zstdLevel) {
  QStringList args{QStringLiteral("config"), QStringLiteral("set")};
  if (parallel) args << QStringLiteral("--parallel") << QString::number(std::max(1, *parallel));
  if (zstdLevel) args << QStringLiteral("--zstd") << QString::number(std::clamp(*zstdLevel, 1, 22));
  return args;
}

}  // namespace kovra::gui
