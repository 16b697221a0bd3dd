#include "core/save/TreeOverlayBuilder.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestTreeNavigator.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/ScopedLogicalPath.h"

namespace kovra {
namespace {

using TreeEntry = TreePayloadCodec::TreeEntry;

int SegmentCount(std::string_view path) {
  if (path.empty()) return 0;
  return 1 + static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

TreeOverlayBuilder::TreeOverlayBuilder(ManifestDbReader* reader, HasherFactory hasherFactory)
    : reader_(reader), hasherFactory_(std::move(hasherFactory)) {
  if (reader_ == nullptr) throw ArgumentNullError("The manifest reader must not be null.", "reader");
  if (!hasherFactory_) {
    throw ArgumentNullError("The hasher factory must not be null.", "hasherFactory");
  }
}

std::string TreeOverlayBuilder::Fold(const Run& run, std::string_view path) {
  return run.CaseSensitive ? std::string(path) : AsciiText::ToLower(path);
}

bool TreeOverlayBuilder::NamesEqual(const Run& run, std::string_view a, std::string_view b) {
  return run.CaseSensitive ? a == b : AsciiText::EqualsIgnoreCase(a, b);
}

TreeOverlayBuilder::ChildEdit TreeOverlayBuilder::NewEdit(std::string name, ChildEditKind kind) {
  ChildEdit edit;
  edit.Name = std::move(name);
  edit.Kind = kind;
  return edit;
}

std::string TreeOverlayBuilder::Join(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  return std::string(directory) + "/" + std::string(name);
}

void TreeOverlayBuilder::AddEdit(Run& run, std::string_view directory, ChildEdit edit) const {
  if (SegmentCount(directory) > kMaxEditDirectorySegments) {
    throw InvalidOperationError(fmt::format(
        "The folder '{}' is nested more than {} levels deep; a scoped save cannot rebuild it.",
        directory, kMaxEditDirectorySegments));
  }
  const std::string key = Fold(run, directory);
  auto [at, inserted] = run.EditsByDir.try_emplace(key);
  if (inserted) {
    at->second.Path = std::string(directory);
    run.EditDirOrder.push_back(key);
  }
  if (edit.Kind != ChildEditKind::Delete) at->second.HasNonDelete = true;
  at->second.Edits.push_back(std::move(edit));
}

TreeOverlayBuilder::OverlayResult TreeOverlayBuilder::Apply(
    std::string_view baseRootTreeHash, const std::vector<DirReplace>& dirReplaces,
    const std::vector<FileUpsert>& fileUpserts, const std::vector<SymlinkUpsert>& symlinkUpserts,
    const std::vector<PathDelete>& deletes, bool caseSensitive, std::stop_token stop) {
  if (AsciiText::IsBlank(baseRootTreeHash)) {
    throw ArgumentNullError("The base root tree hash must not be blank.", "baseRootTreeHash");
  }
  Run run;
  run.CaseSensitive = caseSensitive;
  run.Stop = std::move(stop);
  run.BaseRoot = std::string(baseRootTreeHash);

  // Per directory the edits stand as replacements, files, links, deletes, each in input order;
  // applied in that order, a later edit of one name wins and a delete beats an upsert.
  for (const auto& replace : dirReplaces) {
    const std::string path = ScopedLogicalPath::Normalize(replace.LogicalDirPath, true);
    if (path.empty()) throw InvalidOperationError("Cannot replace root directory.");
    const auto [parent, name] = ManifestTreeNavigator::SplitParentAndName(path);
    if (run.Replaced.insert(Fold(run, path)).second) run.ReplacedOrder.push_back(path);
    ChildEdit edit = NewEdit(name, ChildEditKind::SetDir);
    edit.DirTreeHash = replace.NewTreeHash;
    AddEdit(run, parent, std::move(edit));
  }
  for (const auto& upsert : fileUpserts) {
    const std::string path = ScopedLogicalPath::Normalize(upsert.LogicalFilePath, true);
    if (path.empty()) throw InvalidOperationError("Cannot set the root directory as a file.");
    const auto [parent, name] = ManifestTreeNavigator::SplitParentAndName(path);
    ChildEdit edit = NewEdit(name, ChildEditKind::SetFile);
    edit.ContentHash = upsert.ContentHash;
    edit.Bytes = upsert.Bytes;
    edit.LastWriteUtcTicks = upsert.LastWriteUtcTicks;
    AddEdit(run, parent, std::move(edit));
  }
  for (const auto& upsert : symlinkUpserts) {
    const std::string path = ScopedLogicalPath::Normalize(upsert.LogicalPath, true);
    if (path.empty()) throw InvalidOperationError("Cannot set the root directory as a link.");
    const auto [parent, name] = ManifestTreeNavigator::SplitParentAndName(path);
    ChildEdit edit = NewEdit(name, ChildEditKind::SetSymlink);
    edit.LinkKind = upsert.LinkKind;
    edit.LinkTarget = upsert.LinkTarget;
    AddEdit(run, parent, std::move(edit));
  }
  for (const auto& remove : deletes) {
    const std::string path = ScopedLogicalPath::Normalize(remove.LogicalPath, true);
    if (path.empty()) throw InvalidOperationError("Cannot delete root.");
    const auto [parent, name] = ManifestTreeNavigator::SplitParentAndName(path);
    AddEdit(run, parent, NewEdit(name, ChildEditKind::Delete));
  }

  CheckEditsUnderReplaced(run);
  if (run.EditsByDir.empty()) return {run.BaseRoot, {}};
  CollectDirectoriesToRebuild(run);
  if (run.ToRebuild.empty()) return {run.BaseRoot, {}};

  const std::string newRoot = RebuildDirectory(run, "", run.BaseRoot);
  if (newRoot == run.BaseRoot) return {run.BaseRoot, {}};
  return {newRoot, std::move(run.Created)};
}

void TreeOverlayBuilder::CheckEditsUnderReplaced(const Run& run) const {
  if (run.Replaced.empty()) return;
  for (const auto& key : run.EditDirOrder) {
    const std::string& editDir = run.EditsByDir.at(key).Path;
    for (const auto& replaced : run.ReplacedOrder) {
      // An edit directly inside a replaced folder would be lost just as one below it, since the
      // rebuild never enters a replaced folder.
      const bool inside = NamesEqual(run, editDir, replaced) ||
                          ScopedLogicalPath::IsUnderDirectory(editDir, replaced, !run.CaseSensitive);
      if (inside) {
        throw InvalidOperationError(
            fmt::format("Edits under replaced directory are not allowed. Replaced='{}', EditDir='{}'",
                        replaced, editDir));
      }
    }
  }
}

void TreeOverlayBuilder::CollectDirectoriesToRebuild(Run& run) {
  for (const auto& key : run.EditDirOrder) {
    const DirectoryEdits& edits = run.EditsByDir.at(key);
    // Deletes alone never create or reshape a directory: they act only where the base already
    // has a folder at that path.
    if (!edits.HasNonDelete && !IsBaseDirectory(run, edits.Path)) continue;
    std::string path = edits.Path;
    while (true) {
      const std::string folded = Fold(run, path);
      if (!run.ToRebuild.insert(folded).second || path.empty()) break;
      const auto [parent, name] = ManifestTreeNavigator::SplitParentAndName(path);
      auto& siblings = run.ChildrenToRebuild[Fold(run, parent)];
      const bool known = std::any_of(siblings.begin(), siblings.end(),
                                     [&](const std::string& s) { return NamesEqual(run, s, name); });
      if (!known) siblings.push_back(name);
      path = parent;
    }
  }
}

bool TreeOverlayBuilder::IsBaseDirectory(Run& run, const std::string& path) {
  std::string hash = run.BaseRoot;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const auto entries = LoadEntries(run, hash);
    const auto found = std::find_if(entries->begin(), entries->end(), [&](const TreeEntry& e) {
      return NamesEqual(run, e.Name, name);
    });
    if (found == entries->end() || found->Kind != TreePayloadCodec::kKindDirectory) return false;
    hash = found->A;
  }
  return true;
}

std::string TreeOverlayBuilder::RebuildDirectory(Run& run, const std::string& path,
                                                 const std::optional<std::string>& baseHash) {
  ThrowIfCancellationRequested(run.Stop);
  const std::string key = Fold(run, path);
  if (const auto done = run.Rebuilt.find(key); done != run.Rebuilt.end()) return done->second;

  std::vector<TreeEntry> entries;
  if (baseHash) entries = *LoadEntries(run, *baseHash);

  const auto findName = [&](std::string_view name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const TreeEntry& e) { return NamesEqual(run, e.Name, name); });
  };
  // A case-insensitive upsert keeps the spelling already stored.
  const auto upsert = [&](TreeEntry entry) {
    if (const auto existing = findName(entry.Name); existing != entries.end()) {
      entry.Name = existing->Name;
    }
    std::erase_if(entries, [&](const TreeEntry& e) { return NamesEqual(run, e.Name, entry.Name); });
    entries.push_back(std::move(entry));
  };
  const auto dirEntry = [](std::string name, std::string treeHash) {
    return TreeEntry{TreePayloadCodec::kKindDirectory, std::move(name), std::move(treeHash),
                     std::nullopt, 0, 0};
  };

  if (const auto children = run.ChildrenToRebuild.find(key);
      children != run.ChildrenToRebuild.end()) {
    for (const std::string& name : children->second) {
      const std::string childPath = Join(path, name);
      if (run.Replaced.contains(Fold(run, childPath))) continue;
      std::optional<std::string> childBase;
      // A file or link where a rebuilt folder must go is replaced by the folder.
      if (const auto existing = findName(name);
          existing != entries.end() && existing->Kind == TreePayloadCodec::kKindDirectory) {
        childBase = existing->A;
      }
      upsert(dirEntry(name, RebuildDirectory(run, childPath, childBase)));
    }
  }

  if (const auto edits = run.EditsByDir.find(key); edits != run.EditsByDir.end()) {
    for (const ChildEdit& edit : edits->second.Edits) {
      switch (edit.Kind) {
        case ChildEditKind::Delete:
          std::erase_if(entries, [&](const TreeEntry& e) { return NamesEqual(run, e.Name, edit.Name); });
          break;
        case ChildEditKind::SetDir:
          if (AsciiText::IsBlank(edit.DirTreeHash)) {
            throw InvalidOperationError("DirTreeHash is required.");
          }
          upsert(dirEntry(edit.Name, edit.DirTreeHash));
          break;
        case ChildEditKind::SetFile:
          if (AsciiText::IsBlank(edit.ContentHash)) {
            throw InvalidOperationError("ContentHash is required.");
          }
          upsert(TreeEntry{TreePayloadCodec::kKindFile, edit.Name, edit.ContentHash, std::nullopt,
                           edit.Bytes, edit.LastWriteUtcTicks});
          break;
        case ChildEditKind::SetSymlink:
          if (AsciiText::IsBlank(edit.LinkKind)) throw InvalidOperationError("LinkKind is required.");
          if (!edit.LinkTarget) throw InvalidOperationError("LinkTarget is required.");
          upsert(TreeEntry{TreePayloadCodec::kKindSymlink, edit.Name, edit.LinkKind,
                           edit.LinkTarget, 0, 0});
          break;
      }
    }
  }

  std::vector<std::uint8_t> payload = TreePayloadCodec::EncodePayload(entries, run.CaseSensitive);
  const auto hasher = hasherFactory_();
  hasher->Append(payload);
  std::string hash = hasher->FinalizeHexAndReset();
  if (!baseHash || *baseHash != hash) run.Created.push_back({hash, std::move(payload)});
  run.Rebuilt.emplace(key, hash);
  return hash;
}

std::shared_ptr<const std::vector<TreeEntry>> TreeOverlayBuilder::LoadEntries(
    Run& run, const std::string& treeHash) {
  if (AsciiText::IsBlank(treeHash)) return std::make_shared<const std::vector<TreeEntry>>();
  if (const auto loaded = run.Loaded.find(treeHash); loaded != run.Loaded.end()) {
    return loaded->second;
  }
  const auto payload = reader_->ReadTreePayload(treeHash, run.Stop);
  // A base folder without its tree is damage, never an empty folder.
  if (!payload) {
    throw InvalidOperationError(
        fmt::format("Tree payload not found for tree_hash='{}'.", treeHash));
  }
  auto entries = std::make_shared<std::vector<TreeEntry>>();
  if (!TreePayloadCodec::TryEnumerateEntries(*payload, *entries)) {
    throw InvalidOperationError(
        fmt::format("Failed to decode tree payload. tree_hash='{}'", treeHash));
  }
  run.Loaded.emplace(treeHash, entries);
  return entries;
}

}  // namespace kovra
