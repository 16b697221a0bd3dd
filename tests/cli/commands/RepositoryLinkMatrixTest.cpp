#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// Every folder and database kovra keeps below `.kovra`, one at a time, replaced by a link to a
// copy of it outside the repository, against every command of the real `kovra`: a run may end
// well when it has no business there, or fail naming the link, but it never opens, reads or
// writes anything through the link. The outside copy is watched with inotify, so a listing or a
// read through the link counts as much as a write. One test case per command, so the cases
// spread over the cores; each copies one repository made once per case.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// What kovra keeps at a position: a folder or database, whose link is repository damage (6 from
// a checking command), or one of its small files, whose link is refused (1 from every command).
enum class Kind { FolderOrDatabase, SmallFile };

struct Position {
  std::string path;  // below .kovra; "@0" and "@1" stand for those snapshots' ids
  Kind kind;
};

const std::vector<Position>& Positions() {
  static const std::vector<Position> positions{
      {"store", Kind::FolderOrDatabase},
      {"store/manifests", Kind::FolderOrDatabase},
      {"store/cas", Kind::FolderOrDatabase},
      {"store/trees", Kind::FolderOrDatabase},
      {"store/repair", Kind::FolderOrDatabase},
      {"store/repair/shards", Kind::FolderOrDatabase},
      {"snapshots", Kind::FolderOrDatabase},
      {"snapshots/main", Kind::FolderOrDatabase},
      {"snapshots/main/@0", Kind::FolderOrDatabase},
      {"snapshots/main/@1", Kind::FolderOrDatabase},
      {"tmp", Kind::FolderOrDatabase},
      {"activity", Kind::FolderOrDatabase},
      {"store/manifests/manifest.db", Kind::FolderOrDatabase},
      // SQLite makes these beside the database: a link planted under their names, pointing at
      // nothing yet, must not become a file outside.
      {"store/manifests/manifest.db-wal", Kind::FolderOrDatabase},
      {"store/manifests/manifest.db-shm", Kind::FolderOrDatabase},
      {"store/filemeta.db", Kind::FolderOrDatabase},
      {"store/repair/repair.db", Kind::FolderOrDatabase},
      {"activity/activity.db", Kind::FolderOrDatabase},
      {"activity/settings.json", Kind::SmallFile},
      {"config.json", Kind::SmallFile},
      {"snapshots/current", Kind::SmallFile},
      {"snapshots/main/@0/note.md", Kind::SmallFile},
      {".lock", Kind::SmallFile},
  };
  return positions;
}

struct Command {
  std::string name;  // the test case's name
  std::vector<std::string> args;
  bool checks = false;  // a checking command: damage found is exit code 6
};

std::vector<Command> Commands() {
  return {
      {"save", {"save", "-m", "m"}},
      {"save_full", {"save", "--full"}},
      {"autosave", {"autosave", "-m", "Auto save"}},
      {"autonote", {"autonote", "--primary", "@0", "--secondary", "@1", "--append"}},
      {"note_append", {"note", "@0", "append", "text"}},
      {"note_show", {"note", "@0", "show"}},
      {"history", {"history"}},
      {"delete", {"delete", "@1"}},
      {"space_create", {"space", "create", "other"}},
      {"space_rename", {"space", "rename", "main", "trunk"}},
      {"gc", {"gc"}},
      {"verify", {"verify", "@0"}, true},
      {"validate", {"validate", "@0"}, true},
      {"extract", {"extract", "--output", "OUT", "@0"}},
      {"restore", {"restore", "@0"}},
      {"diff", {"diff", "@1", "@0"}},
      {"diff_text", {"diff-text", "@1", "@0", "files/f0.txt"}},
      {"fuse", {"fuse", "@0", "@1"}},
      {"repair_prepare", {"repair", "prepare", "@0"}},
      {"repair_verify", {"repair", "verify", "@0"}, true},
      {"repair_run", {"repair", "run", "@0"}},
      {"activity_list", {"activity", "list"}},
      {"config_set", {"config", "set", "--parallel", "3"}},
  };
}

// Two snapshots of a dozen files, repair data for the newer one, the activity log on, and a
// changed file, so that every command has work in every folder it uses. (The tree store stays
// empty: a tree file takes a listing over 4 MiB, which would make every run several times
// slower; the store's root is reached like the others.)
struct Master {
  SnapshotWorkspace w;
  std::string newestId;
  std::string olderId;
};

const Master& SharedMaster() {
  static const Master* master = [] {
    auto* m = new Master();
    for (int i = 0; i < 11; ++i) {
      std::string text;
      for (int j = 0; j < 40 + i * 37; ++j) text += std::to_string(i * 1000 + j) + " ";
      WriteFile(m->w / fmt::format("files/f{}.txt", i), text);
    }
    WriteFile(m->w / ".kovra/activity/settings.json", "{\"enabled\": true}\n");
    m->olderId = m->w.Save({"save", "-m", "older"});
    WriteFile(m->w / "files/f11.txt", "the twelfth file, saved only in the newer snapshot\n");
    m->newestId = m->w.Save({"save", "-m", "newer"});
    const auto prepared = m->w.Kovra({"repair", "prepare", "@0"});
    EXPECT_EQ(prepared.exitCode, 0) << prepared.out << prepared.err;
    WriteFile(m->w / "files/f0.txt", "changed since the newest snapshot\n");
    return m;
  }();
  return *master;
}

std::string Resolve(std::string path, const Master& master) {
  for (const auto& [mark, id] : {std::pair{"@0", master.newestId}, {"@1", master.olderId}}) {
    const auto at = path.find(mark);
    if (at != std::string::npos) path.replace(at, 2, id);
  }
  return path;
}

// Every inotify event below a folder tree: opening, listing, reading, writing, creating, moving
// or deleting anything there. Watches are set when constructed; Events drains what happened.
class TreeWatch {
 public:
  explicit TreeWatch(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    // Listed before the first watch, which would see this listing too.
    std::vector<fs::path> folders{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    }
    for (const auto& folder : folders) Add(folder);
  }
  ~TreeWatch() { ::close(fd_); }
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return events;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const auto folder = folders_.find(event->wd);
        events.push_back(Describe(event->mask) + " " +
                         (folder == folders_.end() ? std::string("?") : folder->second) + "/" +
                         (event->len > 0 ? event->name : ""));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  static std::string Describe(std::uint32_t mask) {
    std::string text;
    const std::pair<std::uint32_t, const char*> names[] = {
        {IN_OPEN, "open"},          {IN_ACCESS, "read"},         {IN_MODIFY, "write"},
        {IN_ATTRIB, "attrib"},      {IN_CLOSE_WRITE, "close"},   {IN_CREATE, "create"},
        {IN_DELETE, "delete"},      {IN_MOVED_FROM, "move-from"}, {IN_MOVED_TO, "move-to"},
        {IN_DELETE_SELF, "delete-self"}, {IN_MOVE_SELF, "move-self"}};
    for (const auto& [bit, name] : names) {
      if (!(mask & bit)) continue;
      if (!text.empty()) text += '|';
      text += name;
    }
    return text.empty() ? "other" : text;
  }

  void Add(const fs::path& folder) {
    const int wd = ::inotify_add_watch(
        fd_, folder.c_str(),
        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
            IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    EXPECT_GE(wd, 0) << folder << ": " << std::strerror(errno);
    folders_[wd] = folder.string();
  }

  int fd_;
  std::map<int, std::string> folders_;
};

// Moves `entry` out to `outside` (when it exists) and leaves a link to the copy in its place.
void ReplaceWithLink(const fs::path& entry, const fs::path& outside) {
  if (fs::exists(fs::symlink_status(entry))) {
    fs::copy(entry, outside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(entry);
  }
  fs::create_symlink(outside, entry);
}

// One test case runs one command against the positions of the store or against the others.
struct Cell {
  Command command;
  bool store;
};

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const Command& command : Commands()) {
    cells.push_back({command, true});
    cells.push_back({command, false});
  }
  return cells;
}

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << cell.command.name << (cell.store ? " against the store" : " against the others");
}

class RepositoryLinkMatrixTest : public ::testing::TestWithParam<Cell> {};

TEST_P(RepositoryLinkMatrixTest, NothingIsReachedThroughALinkBelowTheRepository) {
  const Master& master = SharedMaster();
  ASSERT_FALSE(HasFailure());
  const Command& command = GetParam().command;
  for (const Position& position : Positions()) {
    if (position.path.starts_with("store") != GetParam().store) continue;
    const std::string relative = Resolve(position.path, master);
    SCOPED_TRACE(relative);
    const TempDir scratch;
    const fs::path w = scratch / "w";
    const fs::path outside = scratch / "outside";
    fs::copy(master.w.Root(), w, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(outside);
    const fs::path planted = w / ".kovra" / relative;
    ReplaceWithLink(planted, outside / fs::path(relative).filename());

    std::vector<std::string> args = command.args;
    for (auto& arg : args) {
      if (arg == "OUT") arg = (scratch / "out").string();
    }
    ProcessOptions options;
    options.workingDirectory = w;
    std::vector<std::string> events;
    ProcessResult r;
    {
      const TreeWatch watch(outside);
      r = test::RunKovra(args, options);
      events = watch.Events();
    }
    const std::string said = r.out + r.err;
    EXPECT_TRUE(events.empty()) << "reached through the link:\n"
                                << ::testing::PrintToString(events) << "\n"
                                << said;
    EXPECT_NE(r.exitCode, 99) << said;
    if (r.exitCode != 0) {
      EXPECT_NE(said.find(planted.string()), std::string::npos)
          << "exit " << r.exitCode << " does not name " << planted << ":\n"
          << said;
      if (command.checks && position.kind == Kind::FolderOrDatabase) {
        EXPECT_EQ(r.exitCode, 6) << said;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, RepositoryLinkMatrixTest, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return info.param.command.name +
                                  (info.param.store ? "_store" : "_others");
                         });

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
