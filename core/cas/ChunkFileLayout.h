#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Generator.h"

namespace kovra {

// Where the stores keep their hash-named files, written down once: a file named by a hash h lies
// at `<root>/<h[0:2]>/<h[2:4]>/<h><ending>`, two levels of fan-out folders below the store's
// root. Chunk files end in ".zst", tree files in ".ktree.zst", parity shards in ".kshard".
// A file on its way to its name is staged beside it as "<final path>.tmp_<guid>" (or ".tmp."); no
// store ever takes a staged file for an object. Everything that builds, reads or lists these
// names asks this type. A value: the root and the ending; any thread.
//
// Names are built from the text given: callers check that an id read from a database or a file
// name is hexadecimal before it becomes a path here.
class ChunkFileLayout {
 public:
  // One entry below the root, found by EnumerateFiles.
  struct Entry {
    enum class Kind { RegularFile, Link, Other };

    std::string Folder;  // the full path of the folder holding it
    std::string Name;
    Kind Type = Kind::Other;

    std::string Path() const;
  };
  // What EnumerateFiles does with a folder that cannot be listed.
  enum class UnreadableFolder { Fail, Skip };

  static ChunkFileLayout ForChunks(std::string casRoot);
  static ChunkFileLayout ForTrees(std::string treeRoot);
  static ChunkFileLayout ForShards(std::string shardRoot);

  const std::string& Root() const noexcept { return root_; }
  std::string_view Ending() const noexcept { return ending_; }

  // The fan-out path of `id`; none for a blank root or id, or an id under 4 characters.
  std::optional<std::string> TryPathOf(std::string_view id) const;
  // The fan-out path of a non-blank `id`; an id under 4 characters lies in the root itself, the
  // name malformed ids given to the chunk store have always had.
  std::string PathOf(std::string_view id) const;
  // The parts of the fan-out path, for callers that walk it from folder descriptors: the first
  // and second folder's names (the id's characters 0-1 and 2-3; the id has 4 or more) and the
  // file's name.
  static std::string_view FirstFolderOf(std::string_view id) { return id.substr(0, 2); }
  static std::string_view SecondFolderOf(std::string_view id) { return id.substr(2, 2); }
  std::string FileNameOf(std::string_view id) const;
  // `<folder>/<id><ending>`: the object's name in a flat folder of its own (backups and rebuilt
  // files of a repair run).
  std::string FlatPathIn(std::string_view folder, std::string_view id) const;
  // The id a file name stands for: the name without the ending (matched with case, as file names
  // are), when something that is not blank precedes it; none otherwise (staged files included).
  std::optional<std::string> TryIdOf(std::string_view name) const;

  // A new staging name beside `finalPath`, unique to this call: "<final path>.tmp_<guid>".
  static std::string StagingPathFor(std::string_view finalPath);
  // The same with ".tmp." in place of ".tmp_": the tree store stages payloads it was handed in
  // memory under this form, and those read from a spool file under the other.
  static std::string DottedStagingPathFor(std::string_view finalPath);
  // Whether a file name is a staging name of either form.
  static bool IsStagingName(std::string_view name);

  // Every entry that is not a folder below the root, at any depth, depth first, one folder's
  // listing held at a time. Folders are entered from their parent's descriptor without following
  // a link; a link to a folder is listed, not entered. Nothing when the root is missing or cannot
  // be opened; a root below a repository is reached as RepositoryFolders does, and a link there
  // is RepositoryDamageError. A folder that cannot be listed ends the stream with the FileErrors
  // type naming it (UnreadableFolder::Fail) or is passed over (Skip). OperationCanceledError when
  // `stop` is requested, checked once per folder.
  Generator<Entry> EnumerateFiles(UnreadableFolder unreadable, std::stop_token stop = {}) const;

 private:
  ChunkFileLayout(std::string root, std::string_view ending);

  std::string root_;
  std::string_view ending_;
};

}  // namespace kovra
