#include "gui/common/ReadOnlyDatabase.h"

namespace kovra::gui {

SqliteConnection ReadOnlyDatabase::Open(const std::string& path, int busyTimeoutMs) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(busyTimeoutMs);
  return connection;
}

}  // namespace kovra::gui
