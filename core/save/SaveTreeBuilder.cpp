/*
 * Turns walk and worker events into one hashed payload per folder. A folder's node, kept in a map
 * sharded by path, gathers its files, links and child folders and counts the files still awaited.
 * Events that can complete a folder end in TryFinalizeUpwards, which encodes it once it is closed,
 * awaits no file and knows the hash of each child, and then tries the parent. A file must be
 * counted as discovered before it is reported completed, and links and child folders must be
 * reported before their folder is closed. Node locks guard a node's contents, shard locks guard
 * the map.
 */
#include "core/save/SaveTreeBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "core/cas/SpillableTreePayloadWriter.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
namespace {

// The kind is the first byte written for an entry, so changing one of these values changes the
// hash of each tree that holds such an entry.
constexpr std::uint8_t kFile = 1;
constexpr std::uint8_t kDirectory = 2;
constexpr std::uint8_t kSymlink = 3;

// The root has depth 0 and a top-level name depth 1; "a/b/c" holds two slashes and so has depth 3.
int Depth(std::string_view path) {
  if (path.empty()) return 0;
  return static_cast<int>(std::count(path.begin(), path.end(), '/')) + 1;
}

}  // namespace

SaveTreeBuilder::SaveTreeBuilder(HasherFactory hasherFactory, bool caseSensitive,
                                 std::string tempRoot, std::int64_t spillThresholdBytes)
    : hasherFactory_(std::move(hasherFactory)),
      caseSensitive_(caseSensitive),
      spoolDirectory_(AsciiText::IsBlank(tempRoot)
                          ? std::string()
                          : KovraPaths::Combine(tempRoot, "tree_payload_spool")),
      spillThresholdBytes_(spillThresholdBytes) {
  // The member is tested because the parameter was moved from in the initializer list. A blank
  // temporary root arrives at the next check as an empty spoolDirectory_.
  if (!hasherFactory_) throw ArgumentNullError("Hasher factory must not be null.", "hasherFactory");
  if (spoolDirectory_.empty()) {
    throw ArgumentNullError("Temporary root must not be null or empty.", "tempRoot");
  }
  // The root exists from the start and counts as linked, since it has no parent to be entered in.
  const auto root = std::make_shared<DirNode>("");
  root->ChainLinked = true;
  ShardFor("").Nodes.emplace("", root);
}

// The handler is later read without a lock, on whichever thread finishes a folder, so it must be
// in place before events arrive from several threads.
void SaveTreeBuilder::SetTreeFinalizedHandler(TreeFinalizedHandler handler) {
  treeFinalized_ = std::move(handler);
}

// Both parts are views into the argument and are valid only as long as its characters are.
std::pair<std::string_view, std::string_view> SaveTreeBuilder::SplitParentAndName(
    std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

SaveTreeBuilder::NodeShard& SaveTreeBuilder::ShardFor(std::string_view path) const {
  return shards_[PathHash{}(path) % kNodeShards];
}

// Lookup and insertion happen under one lock hold, so two threads asking for the same new path get
// the same node. The shared pointer keeps the node usable even if another thread drops it from the
// map meanwhile.
std::shared_ptr<SaveTreeBuilder::DirNode> SaveTreeBuilder::GetOrCreateNode(std::string_view path) {
  NodeShard& shard = ShardFor(path);
  std::lock_guard lock(shard.Lock);
  const auto it = shard.Nodes.find(path);
  if (it != shard.Nodes.end()) return it->second;
  auto node = std::make_shared<DirNode>(std::string(path));
  shard.Nodes.emplace(node->Path, node);
  return node;
}

std::shared_ptr<SaveTreeBuilder::DirNode> SaveTreeBuilder::FindNode(std::string_view path) const {
  const NodeShard& shard = ShardFor(path);
  std::lock_guard lock(shard.Lock);
  const auto it = shard.Nodes.find(path);
  return it == shard.Nodes.end() ? nullptr : it->second;
}

void SaveTreeBuilder::EnsureDepthAllowed(std::string_view path) const {
  // A path of 1024 levels passes, one of 1025 is refused.
  if (Depth(path) > kMaxDepth) {
    throw InvalidOperationError("The path '" + std::string(path) + "' is nested deeper than " +
                                std::to_string(kMaxDepth) +
                                " folders; a snapshot cannot record it. Move it higher up or "
                                "exclude it in kovraignore.json.");
  }
}

// The parents "a", "a", "b", "a" give the runs [0,2), [2,3) and [3,4): a folder that comes up
// again later gets a second call, so callers must add to its node rather than overwrite it.
template <class Item, class PathOf, class Each>
void SaveTreeBuilder::ForEachFolderRun(std::span<const Item> items, PathOf pathOf, Each each) {
  for (std::size_t begin = 0; begin < items.size();) {
    const std::string_view parentPath = SplitParentAndName(pathOf(items[begin])).first;
    std::size_t end = begin + 1;
    while (end < items.size() && SplitParentAndName(pathOf(items[end])).first == parentPath) {
      ++end;
    }
    each(parentPath, begin, end);
    begin = end;
  }
}

void SaveTreeBuilder::LinkChild(DirNode& parent, std::string_view childPath,
                                std::string_view childName) {
  std::lock_guard lock(parent.Lock);
  std::string key(childPath);
  // Listing a folder and linking its chain can both report the same child; a second entry would
  // put it into the parent's tree twice.
  if (parent.DirChildIndex.count(key) != 0) return;
  // The index holds the child's position in DirChildren, so whoever removes an element there must
  // rebuild it. The child's hash starts empty, which marks it as unfinished.
  parent.DirChildIndex.emplace(key, parent.DirChildren.size());
  parent.DirChildren.push_back(DirChild{std::string(childName), std::move(key), {}});
}

void SaveTreeBuilder::LinkAncestorChain(std::string_view directoryPath) {
  if (directoryPath.empty()) return;
  if (const auto node = FindNode(directoryPath); node && node->ChainLinked.load()) return;
  // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c". Going from the top down means that a
  // node's ChainLinked flag is set only after its ancestors are linked, which the early return
  // above relies on.
  std::size_t end = 0;
  while (end != std::string_view::npos) {
    end = directoryPath.find('/', end + 1);
    const std::string_view prefix = directoryPath.substr(0, end);
    const auto [parentPath, name] = SplitParentAndName(prefix);
    LinkChild(*GetOrCreateNode(parentPath), prefix, name);
    GetOrCreateNode(prefix)->ChainLinked = true;
  }
}

// Creates the node only; the folder becomes part of its parent when it is listed.
void SaveTreeBuilder::OnDirectoryEnter(std::string_view directoryPath) {
  EnsureDepthAllowed(directoryPath);
  GetOrCreateNode(directoryPath);
}

// Being listed makes the parent wait for this folder: until its hash is known or it is reported
// vanished, the parent cannot be finished.
void SaveTreeBuilder::OnDirectoryListed(std::string_view directoryPath) {
  EnsureDepthAllowed(directoryPath);
  const auto [parentPath, name] = SplitParentAndName(directoryPath);
  LinkAncestorChain(parentPath);
  LinkChild(*GetOrCreateNode(parentPath), directoryPath, name);
  GetOrCreateNode(directoryPath)->ChainLinked = true;
}

void SaveTreeBuilder::OnSymlinkListed(std::string_view path, std::string_view linkKind,
                                      std::string_view linkTarget) {
  EnsureDepthAllowed(path);
  const auto [parentPath, name] = SplitParentAndName(path);
  LinkAncestorChain(parentPath);
  const auto parent = GetOrCreateNode(parentPath);
  std::lock_guard lock(parent->Lock);
  // For a link, A holds the link kind and B the target; the two numbers stay 0 and are not written
  // to the payload.
  parent->Symlinks.push_back(
      Entry{kSymlink, std::string(name), std::string(linkKind), std::string(linkTarget), 0, 0});
}

void SaveTreeBuilder::OnFilesDiscovered(std::span<const std::string_view> paths) {
  ForEachFolderRun(paths, [](std::string_view path) { return path; },
                   [&](std::string_view parentPath, std::size_t begin, std::size_t end) {
                     // Checking the first path is enough, because paths of one run share their
                     // parent and so have the same depth.
                     EnsureDepthAllowed(paths[begin]);
                     LinkAncestorChain(parentPath);
                     const auto parent = GetOrCreateNode(parentPath);
                     std::lock_guard lock(parent->Lock);
                     // The count must rise before the files complete. A completion that came first
                     // would be cut off at 0 below, and the later increment would leave the folder
                     // waiting for a file already delivered.
                     parent->PendingFiles += static_cast<std::int32_t>(end - begin);
                   });
}

void SaveTreeBuilder::OnFilesCompleted(std::span<const CompletedFile> files) {
  std::vector<Entry> entries;
  ForEachFolderRun(
      files, [](const CompletedFile& file) { return file.LogicalPath; },
      [&](std::string_view parentPath, std::size_t begin, std::size_t end) {
        // Built before the folder's lock is taken; the walk and the other workers wait on it.
        entries.clear();
        for (std::size_t i = begin; i < end; ++i) {
          const CompletedFile& file = files[i];
          entries.push_back(Entry{kFile, std::string(SplitParentAndName(file.LogicalPath).second),
                                  std::string(file.ContentHash), {}, file.Length,
                                  file.LastWriteUtcTicks});
        }
        const auto parent = GetOrCreateNode(parentPath);
        {
          std::lock_guard lock(parent->Lock);
          // The entries go in and the count goes down under one lock hold, so no thread can see a
          // count of 0 while files are still missing from the list.
          parent->Files.insert(parent->Files.end(), std::make_move_iterator(entries.begin()),
                               std::make_move_iterator(entries.end()));
          // Moving the elements out leaves the size of the vector unchanged, so it still gives the
          // number of files delivered.
          parent->PendingFiles = std::max<std::int32_t>(
              0, parent->PendingFiles - static_cast<std::int32_t>(entries.size()));
        }
        TryFinalizeUpwards(std::string(parentPath));
      });
}

void SaveTreeBuilder::OnFileVanished(std::string_view path) {
  const std::string_view parentPath = SplitParentAndName(path).first;
  const auto parent = GetOrCreateNode(parentPath);
  {
    std::lock_guard lock(parent->Lock);
    // No entry is added, so the file is simply absent from the tree, and the folder may now be
    // ready.
    if (parent->PendingFiles > 0) --parent->PendingFiles;
  }
  TryFinalizeUpwards(std::string(parentPath));
}

void SaveTreeBuilder::OnDirectoryVanished(std::string_view directoryPath) {
  const std::string path(directoryPath);
  const std::string_view parentPath = SplitParentAndName(directoryPath).first;
  if (const auto parent = FindNode(parentPath)) {
    std::lock_guard lock(parent->Lock);
    const auto it = parent->DirChildIndex.find(path);
    if (it != parent->DirChildIndex.end()) {
      parent->DirChildren.erase(parent->DirChildren.begin() +
                                static_cast<std::ptrdiff_t>(it->second));
      // Erasing shifts the later children down by one: with A, B, C and B removed, C goes from
      // position 2 to 1. The index is therefore rebuilt from the vector.
      parent->DirChildIndex.clear();
      for (std::size_t i = 0; i < parent->DirChildren.size(); ++i) {
        parent->DirChildIndex.emplace(parent->DirChildren[i].LogicalPath, i);
      }
    }
  }
  {
    auto& shard = ShardFor(path);
    std::lock_guard lock(shard.Lock);
    shard.Nodes.erase(path);
  }
  // The vanished folder may have been the last thing its parent waited for.
  TryFinalizeUpwards(std::string(parentPath));
}

void SaveTreeBuilder::OnDirectoryExit(std::string_view directoryPath) {
  const auto node = GetOrCreateNode(directoryPath);
  {
    std::lock_guard lock(node->Lock);
    node->EnumerationClosed = true;
  }
  TryFinalizeUpwards(std::string(directoryPath));
}

// A finished folder is found only until its parent is finished too, because the parent then drops
// its node; the root stays available.
bool SaveTreeBuilder::TryGetTreeHash(std::string_view directoryPath, std::string& treeHash) const {
  treeHash.clear();
  const auto node = FindNode(directoryPath);
  if (!node) return false;
  std::lock_guard lock(node->Lock);
  treeHash = node->TreeHash;
  return !treeHash.empty();
}

void SaveTreeBuilder::TryFinalizeUpwards(std::string directoryPath) {
  // Each step moves to a strictly shorter path, so the walk ends at the root at the latest.
  for (;;) {
    const auto node = FindNode(directoryPath);
    // Stopping at the first folder that is not ready loses nothing: the event that supplies its
    // missing piece starts a new climb from there or below. A folder that is already finished
    // counts as ready, so the climb goes on past it.
    if (!node || !TryFinalizeNode(node)) return;
    if (directoryPath.empty()) return;
    // The new string is built completely before the assignment, since the view points into
    // directoryPath itself.
    directoryPath = std::string(SplitParentAndName(directoryPath).first);
  }
}

// Works in three steps: check and copy under the lock, encode without it, then store the result
// under it again. Two threads can pass the check together and both encode; the second to store
// discards its work. True means the folder has a hash, whoever computed it.
bool SaveTreeBuilder::TryFinalizeNode(const std::shared_ptr<DirNode>& node) {
  std::vector<Entry> entries;
  std::vector<std::string> childPaths;
  {
    std::lock_guard lock(node->Lock);
    if (!node->TreeHash.empty()) return true;
    if (!node->EnumerationClosed || node->PendingFiles != 0) return false;
    for (auto& child : node->DirChildren) {
      // The child normally hands its hash up itself, but it may have finished before it was linked
      // here or not have got that far yet, so the hash is also fetched from its node.
      if (child.TreeHash.empty()) {
        // Lock order is always parent, then child.
        if (const auto childNode = FindNode(child.LogicalPath)) {
          std::lock_guard childLock(childNode->Lock);
          child.TreeHash = childNode->TreeHash;
        }
      }
      if (child.TreeHash.empty()) return false;
    }
    entries.reserve(node->Files.size() + node->Symlinks.size() + node->DirChildren.size());
    // The entries are copied, not moved, so the node stays complete if encoding throws or another
    // thread is encoding it too.
    entries.insert(entries.end(), node->Files.begin(), node->Files.end());
    entries.insert(entries.end(), node->Symlinks.begin(), node->Symlinks.end());
    for (const auto& child : node->DirChildren) {
      entries.push_back(Entry{kDirectory, child.Name, child.TreeHash, {}, 0, 0});
      childPaths.push_back(child.LogicalPath);
    }
  }

  BuiltPayload built = BuildPayloadAndHash(std::move(entries));

  {
    std::lock_guard lock(node->Lock);
    if (!node->TreeHash.empty()) {
      // Another thread finished this directory first; only the winner announces it.
      if (built.Payload.IsExternal) unlink(built.Payload.SpoolFilePath.c_str());
      return true;
    }
    node->TreeHash = built.TreeHash;
    node->Files = {};
    node->Symlinks = {};
    node->DirChildren = {};
    node->DirChildIndex = {};
  }
  // The node's own lock is released by now. Taking the parent's lock while holding it would
  // reverse the lock order and could deadlock.
  if (!node->Path.empty()) {
    const auto parentPath = SplitParentAndName(node->Path).first;
    if (const auto parent = FindNode(parentPath)) {
      std::lock_guard lock(parent->Lock);
      const auto it = parent->DirChildIndex.find(node->Path);
      if (it != parent->DirChildIndex.end()) {
        auto& child = parent->DirChildren[it->second];
        if (child.TreeHash.empty()) child.TreeHash = built.TreeHash;
      }
    }
  }
  ReleaseChildren(childPaths);
  // The parent can already see this hash, so another thread may announce the parent before this
  // call returns; the handler cannot count on children coming first. If it throws, the stored hash
  // keeps the folder from being announced again.
  if (treeFinalized_) {
    treeFinalized_(node->Path, built.TreeHash, built.EntryCount, std::move(built.Payload));
  }
  return true;
}

void SaveTreeBuilder::ReleaseChildren(const std::vector<std::string>& childPaths) {
  // A finished parent holds its children's hashes itself; their nodes are no longer needed.
  for (const auto& path : childPaths) {
    NodeShard& shard = ShardFor(path);
    std::lock_guard lock(shard.Lock);
    shard.Nodes.erase(path);
  }
}

int SaveTreeBuilder::CompareEntryNames(std::string_view x, std::string_view y) const {
  return TreePayloadCodec::CompareNames(x, y, caseSensitive_);
}

SaveTreeBuilder::BuiltPayload SaveTreeBuilder::BuildPayloadAndHash(std::vector<Entry> entries) {
  // Workers deliver files in varying order; sorting by name makes the hash depend on the contents
  // and not on timing.
  std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
    return CompareEntryNames(a.Name, b.Name) < 0;
  });
  const auto hasher = hasherFactory_();
  SpillableTreePayloadWriter writer(*hasher, spoolDirectory_, spillThresholdBytes_);
  try {
    writer.WriteAscii("KTREE");
    writer.WriteByte(1);
    // An empty folder is written with a count of 0, so it has a hash as well and its parent can
    // refer to it.
    writer.WriteVarint32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
      // A name that is not one path segment could later lead a restore outside its target.
      if (!TreePayloadCodec::IsValidEntryName(entry.Name)) {
        throw ArgumentError("The entry name '" + entry.Name +
                                "' cannot be stored in a tree: it is not a single path segment.",
                            "name");
      }
      writer.WriteByte(entry.Kind);
      writer.WriteUtf8(entry.Name);
      writer.WriteUtf8(entry.A);
      // A file adds its length and write time, a link its target. A folder adds nothing, since A
      // already holds its tree hash.
      if (entry.Kind == kFile) {
        writer.WriteInt64LE(entry.I1);
        writer.WriteInt64LE(entry.I2);
      } else if (entry.Kind == kSymlink) {
        writer.WriteUtf8(entry.B);
      }
    }
    // The writer is closed before the hash and payload are taken, and inside the try block, so
    // that a failure here removes the spool file too.
    writer.Dispose();
  } catch (...) {
    if (const auto spool = writer.SpoolFilePath()) unlink(spool->c_str());
    throw;
  }
  BuiltPayload built;
  built.EntryCount = static_cast<std::int32_t>(entries.size());
  built.TreeHash = hasher->FinalizeHexAndReset();
  if (writer.IsSpilled()) {
    // From here on the spool file belongs to the holder of the payload: the handler, or
    // TryFinalizeNode when it discards a duplicate.
    built.Payload.IsExternal = true;
    built.Payload.SpoolFilePath = writer.SpoolFilePath().value_or("");
  } else {
    const auto bytes = writer.GetInlinePayload();
    built.Payload.InlinePayload.assign(bytes.begin(), bytes.end());
  }
  return built;
}

}  // namespace kovra
