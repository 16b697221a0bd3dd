#include "core/cas/manifestdb/ManifestTreeNavigator.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/TreeCycleGuard.h"
#include "core/cas/manifestdb/TreeEntryBudget.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

void RequireRoot(std::string_view rootTreeHash) {
  if (AsciiText::IsBlank(rootTreeHash)) {
    throw ArgumentNullError("The argument 'rootTreeHash' must not be blank.", "rootTreeHash");
  }
}

}  // namespace

ManifestTreeNavigator::ManifestTreeNavigator(ManifestDbReader* reader, bool caseSensitive)
    : reader_(reader), caseSensitive_(caseSensitive) {
  if (reader == nullptr)
    throw ArgumentNullError("The navigator needs a manifest reader.", "reader");
}

bool ManifestTreeNavigator::NamesEqual(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? a == b : AsciiText::EqualsIgnoreCase(a, b);
}

ManifestTreeNavigator::Entries ManifestTreeNavigator::LoadEntries(const std::string& treeHash,
                                                                  std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(treeHash);
    if (found != entries_.end()) return found->second;
  }
  auto list = std::make_shared<std::vector<TreePayloadCodec::TreeEntry>>();
  const auto payload = reader_->ReadTreePayload(treeHash, stop);
  if (payload && !payload->empty() && !TreePayloadCodec::TryEnumerateEntries(*payload, *list)) {
    throw InvalidOperationError(
        fmt::format("Failed to decode tree payload. tree_hash='{}'", treeHash));
  }
  Entries entries = std::move(list);
  std::lock_guard lock(mutex_);
  entries_[treeHash] = entries;
  return entries;
}

std::pair<std::string, std::string> ManifestTreeNavigator::SplitParentAndName(
    std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  if (slash == 0) return {std::string(), std::string(path.substr(1))};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::optional<std::string> ManifestTreeNavigator::TryResolveDirectoryTreeHash(
    std::string_view rootTreeHash, std::string_view directoryPath, std::stop_token stop) {
  RequireRoot(rootTreeHash);
  std::string current(rootTreeHash);
  std::size_t start = 0;
  while (start <= directoryPath.size()) {
    auto end = directoryPath.find('/', start);
    if (end == std::string_view::npos) end = directoryPath.size();
    const std::string_view segment = directoryPath.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    ThrowIfCancellationRequested(stop);
    const Entries entries = LoadEntries(current, stop);
    const TreePayloadCodec::TreeEntry* match = nullptr;
    for (const auto& entry : *entries) {
      if (NamesEqual(entry.Name, segment)) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr || match->Kind != TreePayloadCodec::kKindDirectory ||
        AsciiText::IsBlank(match->A)) {
      return std::nullopt;
    }
    current = match->A;
  }
  return current;
}

std::optional<TreePayloadCodec::TreeEntry> ManifestTreeNavigator::TryGetEntry(
    std::string_view rootTreeHash, std::string_view logicalPath, std::stop_token stop) {
  RequireRoot(rootTreeHash);
  if (logicalPath.empty()) return std::nullopt;
  const auto [parent, name] = SplitParentAndName(logicalPath);
  const auto parentHash = TryResolveDirectoryTreeHash(rootTreeHash, parent, stop);
  if (!parentHash) return std::nullopt;
  const Entries entries = LoadEntries(*parentHash, stop);
  for (const auto& entry : *entries) {
    if (NamesEqual(entry.Name, name)) return entry;
  }
  return std::nullopt;
}

TreeStats ManifestTreeNavigator::ComputeStatsUnderTree(std::string_view treeHash,
                                                       std::stop_token stop,
                                                       std::optional<TreeStats> maxCounts) {
  if (AsciiText::IsBlank(treeHash)) return {};
  const std::string root(treeHash);
  {
    std::lock_guard lock(mutex_);
    const auto found = stats_.find(root);
    if (found != stats_.end()) {
      if (maxCounts) TreeEntryBudget::RequireWithin(found->second, *maxCounts, root);
      return found->second;
    }
  }

  TreeStats totals;
  TreeEntryBudget budget(maxCounts, root);
  TreeCycleGuard cycles;
  std::vector<std::pair<std::string, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    ThrowIfCancellationRequested(stop);
    auto [hash, depth] = std::move(stack.back());
    stack.pop_back();
    cycles.Enter(depth, hash, {});
    const Entries entries = LoadEntries(hash, stop);
    for (const auto& entry : *entries) {
      budget.Count(entry.Kind);
      if (entry.Kind == TreePayloadCodec::kKindFile) {
        ++totals.Files;
        totals.Bytes += entry.I1;
      } else if (entry.Kind == TreePayloadCodec::kKindDirectory) {
        ++totals.Dirs;
        if (!AsciiText::IsBlank(entry.A)) stack.emplace_back(entry.A, depth + 1);
      } else if (entry.Kind == TreePayloadCodec::kKindSymlink) {
        ++totals.Symlinks;
      }
    }
  }
  std::lock_guard lock(mutex_);
  stats_[root] = totals;
  return totals;
}

}  // namespace kovra
