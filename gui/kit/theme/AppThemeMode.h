#pragma once

namespace kovra::gui {

// The theme the user picked; the lower-case member names are the values `gui_settings.json`
// stores.
enum class AppThemeMode { System = 0, Dark = 1, Light = 2 };

}  // namespace kovra::gui
