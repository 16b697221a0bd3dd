#pragma once

#include "gui/windows/mainview/MainViewComposition.h"

namespace kovra::gui {

class MainView;
struct MainViewWindowRequest;

// Opens the windows the main view asks for (MainView::WindowRequested), each wired with the
// view's composition or a new one of its own (GuiCompositionRoot). With an owner the window is
// modal to it and the request returns once it has closed; without one it is shown on its own and
// deletes itself when closed. A fuse or diff window that cannot be built is reported in a
// message titled "Fuse" or "Diff"; other failures reach the caller. UI thread only.
class MainViewWindows {
 public:
  // Serves every request of `view` for as long as the view lives.
  static void Serve(MainView& view, const MainViewComposition& composition);
  static void Open(const MainViewWindowRequest& request, const MainViewComposition& composition);
};

}  // namespace kovra::gui
