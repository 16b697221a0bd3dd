/*
 * Collects in process-wide state the statements that SQLite connections run. The constructor
 * registers OnOpen as an automatic extension, SQLite calls it for each new connection, and it
 * installs the trace callback and, if asked, the authorizer. The state is guarded by one mutex
 * because connections may run on several threads.
 */
#include "SqliteConnectionHooks.h"

#include <sqlite3.h>

#include <mutex>

namespace kovra::test {
namespace {

std::mutex gMutex;
std::vector<SqliteConnectionHooks::TracedStatement> gRuns;
bool gRefuseAlter = false;

int OnTrace(unsigned type, void*, void* statementPointer, void*) {
  if (type != SQLITE_TRACE_STMT) return 0;
  auto* statement = static_cast<sqlite3_stmt*>(statementPointer);
  const char* sql = sqlite3_sql(statement);
  // Allocated by SQLite and null when memory or the length limit runs out, so it is copied with a
  // fallback and then freed.
  char* expanded = sqlite3_expanded_sql(statement);
  std::lock_guard guard(gMutex);
  gRuns.push_back({sql ? sql : "", expanded ? expanded : "", sqlite3_db_handle(statement)});
  sqlite3_free(expanded);
  return 0;
}

int OnAuthorize(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ALTER_TABLE ? SQLITE_DENY : SQLITE_OK;
}

int OnOpen(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  bool refuse = false;
  {
    std::lock_guard guard(gMutex);
    refuse = gRefuseAlter;
  }
  if (refuse) sqlite3_set_authorizer(db, OnAuthorize, nullptr);
  return SQLITE_OK;
}

// SQLite declares the entry point without parameters but calls it with the three that OnOpen
// takes.
void (*EntryPoint())(void) { return reinterpret_cast<void (*)(void)>(&OnOpen); }

}  // namespace

SqliteConnectionHooks::SqliteConnectionHooks(bool refuseAlterTable) {
  {
    std::lock_guard guard(gMutex);
    gRuns.clear();
    gRefuseAlter = refuseAlterTable;
  }
  sqlite3_auto_extension(EntryPoint());
}

SqliteConnectionHooks::~SqliteConnectionHooks() {
  // Stops new connections from being hooked; those already open keep their callbacks.
  sqlite3_cancel_auto_extension(EntryPoint());
  std::lock_guard guard(gMutex);
  gRuns.clear();
  gRefuseAlter = false;
}

std::vector<SqliteConnectionHooks::TracedStatement> SqliteConnectionHooks::Runs(
    const std::string& part) const {
  std::lock_guard guard(gMutex);
  std::vector<TracedStatement> runs;
  for (const auto& run : gRuns) {
    if (run.sql.find(part) != std::string::npos) runs.push_back(run);
  }
  return runs;
}

void SqliteConnectionHooks::Clear() {
  std::lock_guard guard(gMutex);
  gRuns.clear();
}

}  // namespace kovra::test
