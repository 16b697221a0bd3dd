#include "core/extract/RequestedPathCheck.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/cas/manifestdb/ManifestTreeNavigator.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
namespace {

bool Matches(RequestedPathCheck::Kind wanted, std::uint8_t kind) {
  switch (wanted) {
    case RequestedPathCheck::Kind::Folder:
      return kind == TreePayloadCodec::kKindDirectory;
    case RequestedPathCheck::Kind::Any:
      return true;
  }
  return false;
}

// Says what kind of entry a path had to name, where it is not any.
std::string_view KindWords(RequestedPathCheck::Kind wanted) {
  switch (wanted) {
    case RequestedPathCheck::Kind::Folder: return " as a folder";
    case RequestedPathCheck::Kind::Any: return "";
  }
  return "";
}

std::vector<const RequestedPathCheck::Request*> FindUnmatchedRequests(
    ManifestDbReader& reader, const ManifestSnapshotTreeMeta& snapshot,
    std::span<const RequestedPathCheck::Request> requests, std::stop_token stop) {
  std::vector<const RequestedPathCheck::Request*> unmatched;
  if (AsciiText::IsBlank(snapshot.RootTreeHash)) return unmatched;
  ManifestTreeNavigator navigator(&reader, snapshot.CaseSensitive);
  for (const auto& request : requests) {
    if (AsciiText::IsBlank(request.Path)) continue;
    const auto entry = navigator.TryGetEntry(snapshot.RootTreeHash, request.Path, stop);
    if (!entry || !Matches(request.Wanted, entry->Kind)) unmatched.push_back(&request);
  }
  return unmatched;
}

}  // namespace

void RequestedPathCheck::RequireMatched(ManifestDbReader& reader,
                                        const ManifestSnapshotTreeMeta& snapshot,
                                        std::span<const Request> requests, std::stop_token stop) {
  const auto unmatched = FindUnmatchedRequests(reader, snapshot, requests, stop);
  if (unmatched.empty()) return;
  std::vector<std::string> named;
  for (const Request* request : unmatched) {
    named.push_back(fmt::format("'{}'{}", request->Path, KindWords(request->Wanted)));
  }
  if (named.size() == 1) {
    throw InvalidOperationError(
        fmt::format("Path {} not found in snapshot '{}'.", named.front(), snapshot.SnapshotId));
  }
  throw InvalidOperationError(fmt::format("Paths not found in snapshot '{}': {}.",
                                          snapshot.SnapshotId, fmt::join(named, ", ")));
}

}  // namespace kovra
