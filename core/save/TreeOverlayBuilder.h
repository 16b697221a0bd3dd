#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/IIncrementalHasher.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {

class ManifestDbReader;

// Builds the root tree of a scoped save: the base snapshot's tree with some folders replaced by
// freshly saved trees, some files and links set and some paths deleted. Only the directories on
// the paths from the root to the edited places are read, decoded and re-encoded; everything else
// is shared with the base by hash. Nothing is written: the caller adds the returned trees (children
// before parents) to its snapshot writer and takes the new root hash.
//
// Rules beyond the plain edits, so that a scope's absence never invents or reshapes anything:
// a delete only acts in a directory that exists in the base (or that other edits of the same call
// create), so deleting a missing path never creates a folder and never turns a file into one; an
// upsert or replacement below a file or link replaces that entry with a folder; a later edit of a
// name wins, deletes coming last.
//
// One Apply call runs on the caller's thread; the reader (not owned) must outlive the builder.
// Failures: ArgumentNullError for a missing reader or factory and a blank base root hash;
// InvalidOperationError for the refused edits named below, a base tree that has no row or does
// not decode; the normaliser's InvalidOperationError for bad paths; OperationCanceledError; reader
// failures pass through.
class TreeOverlayBuilder {
 public:
  // Deeper edits would need more ancestors rebuilt than a scoped save allows.
  static constexpr int kMaxEditDirectorySegments = 1023;

  struct DirReplace {
    std::string LogicalDirPath;
    std::string NewTreeHash;
  };
  struct FileUpsert {
    std::string LogicalFilePath;
    std::string ContentHash;
    std::int64_t Bytes = 0;
    std::int64_t LastWriteUtcTicks = 0;
  };
  struct SymlinkUpsert {
    std::string LogicalPath;
    std::string LinkKind;
    std::optional<std::string> LinkTarget;
  };
  struct PathDelete {
    std::string LogicalPath;
  };
  struct CreatedTree {
    std::string TreeHash;
    std::vector<std::uint8_t> Payload;
  };
  struct OverlayResult {
    std::string NewRootTreeHash;
    std::vector<CreatedTree> NewTrees;  // children before their parents
  };

  using HasherFactory = std::function<std::unique_ptr<IIncrementalHasher>()>;

  TreeOverlayBuilder(ManifestDbReader* reader, HasherFactory hasherFactory);

  // Refused with InvalidOperationError: replacing or deleting the root ("Cannot replace root
  // directory.", "Cannot delete root."), setting the root as a file or link, an edit inside or
  // below a replaced folder, a directory deeper than kMaxEditDirectorySegments, a blank content
  // hash, tree hash or link kind, a missing link target.
  OverlayResult Apply(std::string_view baseRootTreeHash, const std::vector<DirReplace>& dirReplaces,
                      const std::vector<FileUpsert>& fileUpserts,
                      const std::vector<SymlinkUpsert>& symlinkUpserts,
                      const std::vector<PathDelete>& deletes, bool caseSensitive,
                      std::stop_token stop = {});

 private:
  enum class ChildEditKind { Delete = 0, SetDir = 1, SetFile = 2, SetSymlink = 3 };

  struct ChildEdit {
    std::string Name;
    ChildEditKind Kind = ChildEditKind::Delete;
    std::string DirTreeHash;
    std::string ContentHash;
    std::int64_t Bytes = 0;
    std::int64_t LastWriteUtcTicks = 0;
    std::string LinkKind;
    std::optional<std::string> LinkTarget;
  };

  struct DirectoryEdits {
    std::string Path;
    std::vector<ChildEdit> Edits;
    bool HasNonDelete = false;
  };

  // The state of one Apply call.
  struct Run {
    bool CaseSensitive = true;
    std::stop_token Stop;
    std::string BaseRoot;
    std::map<std::string, DirectoryEdits> EditsByDir;  // folded path -> edits
    std::vector<std::string> EditDirOrder;              // folded paths, first edit first
    std::vector<std::string> ReplacedOrder;             // paths as given
    std::set<std::string> Replaced;                     // folded
    std::set<std::string> ToRebuild;                    // folded
    std::map<std::string, std::vector<std::string>> ChildrenToRebuild;  // folded dir -> names
    std::unordered_map<std::string, std::shared_ptr<const std::vector<TreePayloadCodec::TreeEntry>>>
        Loaded;
    std::map<std::string, std::string> Rebuilt;  // folded dir -> new hash
    std::vector<CreatedTree> Created;
  };

  void AddEdit(Run& run, std::string_view directory, ChildEdit edit) const;
  void CheckEditsUnderReplaced(const Run& run) const;
  void CollectDirectoriesToRebuild(Run& run);
  bool IsBaseDirectory(Run& run, const std::string& path);
  std::string RebuildDirectory(Run& run, const std::string& path,
                               const std::optional<std::string>& baseHash);
  std::shared_ptr<const std::vector<TreePayloadCodec::TreeEntry>> LoadEntries(
      Run& run, const std::string& treeHash);
  static std::string Fold(const Run& run, std::string_view path);
  static bool NamesEqual(const Run& run, std::string_view a, std::string_view b);
  static ChildEdit NewEdit(std::string name, ChildEditKind kind);
  static std::string Join(std::string_view directory, std::string_view name);

  ManifestDbReader* reader_;
  HasherFactory hasherFactory_;
};

}  // namespace kovra
