#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "gui/run/actions/WorkspaceConfigAction.h"
#include "gui/run/requests/DiffRequest.h"

class QWidget;

namespace kovra::gui {

// A window the main view asks for (MainView::WindowRequested); the shell opens it with what it
// needs. With an owner the window is modal to it and the request's handling returns once it has
// closed; without one it is shown on its own and deletes itself when closed.
struct MainViewWindowRequest {
  enum class Window { Spaces, Activity, Gc, Config, Repair, Fuse, DeleteSnapshots, Diff };

  Window Kind = Window::Spaces;
  QWidget* Owner = nullptr;
  QString Workspace{};
  QString Space{};
  // The effective settings the Config window starts from.
  std::optional<WorkspaceConfigAction::ConfigValues> Config{};
  // The comparison the Diff window is set up with.
  std::optional<DiffRequest> Diff{};
  // Called once the window has closed (may be empty).
  std::function<void()> Closed{};
};

}  // namespace kovra::gui
