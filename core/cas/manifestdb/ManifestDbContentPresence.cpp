#include "core/cas/manifestdb/ManifestDbContentPresence.h"

#include <algorithm>
#include <numeric>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

// A reader waits this long for a writer that is resetting the WAL; it never waits on a lock.
constexpr int kPresenceBusyTimeoutMs = 5000;
// Every worker has a reader. Its probes land all over the index, so a larger page cache would
// grow with the repository and save little: the pages are in the system's file cache anyway.
constexpr std::string_view kReaderCacheSize = "PRAGMA cache_size=-512;";

SqliteConnection OpenReadOnly(const std::string& path) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(kPresenceBusyTimeoutMs);
  connection.Execute(kReaderCacheSize);
  return connection;
}

}  // namespace

struct ManifestDbContentPresence::Reader {
  explicit Reader(const std::string& path)
      : connection(OpenReadOnly(path)),
        probe(connection.Prepare("SELECT 1 FROM contents WHERE content_hash = $h;")) {}

  SqliteConnection connection;
  SqliteStatement probe;
};

ManifestDbContentPresence::ManifestDbContentPresence(std::string manifestPath)
    : manifestPath_(std::move(manifestPath)) {}

ManifestDbContentPresence::~ManifestDbContentPresence() = default;

std::vector<bool> ManifestDbContentPresence::FindStored(
    std::span<const std::string> contentHashes) {
  std::vector<bool> stored(contentHashes.size(), false);
  if (contentHashes.empty()) return stored;
  // In index order, so neighbouring probes share the pages they pass through, and a repeated
  // hash is looked up once.
  std::vector<std::size_t> order(contentHashes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return contentHashes[a] < contentHashes[b];
  });
  std::unique_ptr<Reader> reader = Borrow();
  const std::string* previous = nullptr;
  bool previousStored = false;
  for (const std::size_t index : order) {
    const std::string& hash = contentHashes[index];
    if (previous == nullptr || *previous != hash) {
      reader->probe.Bind(1, std::string_view(hash));
      previousStored = reader->probe.Step();
      reader->probe.Reset(false);
      previous = &hash;
    }
    stored[index] = previousStored;
  }
  Return(std::move(reader));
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
