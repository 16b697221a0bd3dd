#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// Serves the configuration dialog: reads the compression level and worker count from
// .kovra/config.json (defaults as `kovra` has them: level 4, 8 workers capped by the processors)
// and writes changes with `kovra config set`. No progress dialog. Holds the window's runner, which
// must outlive it. UI thread; TrySet returns while its command runs and ends in `done`.
class WorkspaceConfigAction {
 public:
  struct ConfigValues {
    int ZstdLevel = 4;
    int Parallel = 1;
    bool operator==(const ConfigValues&) const = default;
  };

  explicit WorkspaceConfigAction(CommandService& commands) : commands_(commands) {}

  std::optional<ConfigValues> TryReadEffective(QWidget* owner, const QString& workspace);
  // True on success or when there is nothing to set.
  void TrySet(QWidget* owner, const QString& workspace, std::optional<int> parallel,
              std::optional<int> zstdLevel, ActionDone done = {});
  // "config", "set", ["--parallel", max(1, p)], ["--zstd", level within 1..22].
  static QStringList BuildConfigSetArgList(std::optional<int> parallel, std::optional<int> zstdLevel);
  // The values of a config.json text; throws for text that is not JSON.
  static ConfigValues ParseEffective(const std::string& text);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
