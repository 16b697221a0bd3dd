#include "core/cas/manifestdb/ManifestDbContentPresence.h"

#include <algorithm>
#include <unordered_set>

#include "core/cas/manifestdb/InClause512.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

// A reader waits this long for a writer that is resetting the WAL; it never waits on a lock.
constexpr int kBusyTimeoutMs = 5000;

SqliteConnection OpenReadOnly(const std::string& path) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(kBusyTimeoutMs);
  return connection;
}

}  // namespace

struct ManifestDbContentPresence::Reader {
  explicit Reader(const std::string& path)
      : connection(OpenReadOnly(path)),
        query(connection, {{"SELECT content_hash FROM contents WHERE content_hash IN (", ");"}}) {}

  SqliteConnection connection;
  InClause512 query;
};

ManifestDbContentPresence::ManifestDbContentPresence(std::string manifestPath)
    : manifestPath_(std::move(manifestPath)) {}

ManifestDbContentPresence::~ManifestDbContentPresence() = default;

std::vector<bool> ManifestDbContentPresence::FindStored(
    std::span<const std::string> contentHashes) {
  std::vector<bool> stored(contentHashes.size(), false);
  if (contentHashes.empty()) return stored;
  // Sorted and distinct: one index probe per hash, in index order.
  std::vector<std::string> keys(contentHashes.begin(), contentHashes.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::unordered_set<std::string> found;
  std::unique_ptr<Reader> reader = Borrow();
  std::vector<std::string> slice;
  for (std::size_t first = 0; first < keys.size(); first += kHashesPerQuery) {
    const std::size_t last = std::min(keys.size(), first + kHashesPerQuery);
    slice.assign(std::make_move_iterator(keys.begin() + static_cast<std::ptrdiff_t>(first)),
                 std::make_move_iterator(keys.begin() + static_cast<std::ptrdiff_t>(last)));
    reader->query.Bind(slice);
    SqliteStatement& statement = reader->query.Statement(0);
    while (statement.Step()) found.insert(statement.GetText(0));
    statement.Reset(false);
  }
  Return(std::move(reader));

  for (std::size_t i = 0; i < contentHashes.size(); ++i) {
    stored[i] = found.count(contentHashes[i]) != 0;
  }
  return stored;
}

std::unique_ptr<ManifestDbContentPresence::Reader> ManifestDbContentPresence::Borrow() {
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Reader> reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
  }
  return std::make_unique<Reader>(manifestPath_);
}

void ManifestDbContentPresence::Return(std::unique_ptr<Reader> reader) {
  std::lock_guard lock(poolMutex_);
  idle_.push_back(std::move(reader));
}

}  // namespace kovra
