#include "ManifestDbDump.h"

#include <sstream>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra::test {

std::string DumpRows(const std::string& path) {
  SqliteConnection db(path, SqliteConnection::Mode::ReadOnly);
  std::ostringstream out;
  auto tables = db.Prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name;");
  while (tables.Step()) {
    const std::string table = tables.GetText(0);
    out << "[" << table << "]\n";
    auto rows = db.Prepare("SELECT * FROM \"" + table + "\" ORDER BY 1, 2;");
    while (rows.Step()) {
      for (int i = 0; i < rows.ColumnCount(); ++i) {
        out << (rows.IsNull(i) ? "NULL" : rows.GetText(i)) << "|";
      }
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace kovra::test
