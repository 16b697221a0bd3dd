#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/restore/RestoreEntryIdentity.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// A restore journal is a repository file, and a repository may come from anyone. A journal
// planted beside the user's files, damaged, cut short, of an older format, or no file at all is
// never trusted with the user's entries: nothing of the user's is removed or replaced, whatever
// its records name; what its stash holds goes to the recovery folder the message names; and the
// command that met it sets it aside once, so no save refuses twice. So is an entry of the stash
// folder that belongs to no run.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kRun = "20260101T000000000Z_01234567-89ab-7cde-8f01-23456789abcd";
const std::string kStash = ".kovra/tmp/restore-stash/" + kRun;
const std::string kJournal = kStash + ".journal";
const std::string kRecovered = ".kovra/recovered/" + kRun;

std::string Length(std::size_t length) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
  return bytes;
}

// A record of the journal format of earlier versions: a tag, two lengths, two paths.
std::string OldRecord(char tag, const std::string& target, const std::string& stash) {
  return std::string(1, tag) + Length(target.size()) + Length(stash.size()) + target + stash;
}

std::string Identity(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  std::vector<std::uint8_t> bytes;
  RestoreEntryIdentity::Of(info).AppendTo(bytes);
  return std::string(bytes.begin(), bytes.end());
}

const std::string kFormat = "kovra restore journal 2\n";

std::string Record(char tag, const std::string& target, const std::string& identity = {}) {
  return std::string(1, tag) + Length(target.size()) + identity + target;
}

void Plant(const SnapshotWorkspace& w, const std::string& journal) {
  fs::create_directories(w / ".kovra/tmp/restore-stash");
  std::ofstream(w / kJournal, std::ios::binary) << journal;
}

TEST(CraftedRestoreJournalTest, NothingOfTheUsersIsTouchedAndNoSaveRefusesTwice) {
  SnapshotWorkspace base;
  WriteFile(base / "precious.txt", "the user's work");
  WriteFile(base / "other.txt", "more of it");
  base.Save();

  struct Case {
    const char* name;
    std::function<void(const SnapshotWorkspace&, const fs::path& outside)> plant;
    // Texts the warning or note must hold.
    std::vector<std::string> said;
    // What the recovery folder must hold afterwards (path below .kovra/recovered -> content).
    std::map<std::string, std::string> recovered;
  };
  const std::string untrusted = "was not undone: its journal cannot be trusted (";
  const std::vector<Case> cases{
      {"an older journal's C record for precious.txt",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, OldRecord('C', "precious.txt", ""));
       },
       {untrusted + "it is not in the format",
        "The journal is kept in " + kRecovered + ".journal."},
       {{kRun + ".journal", OldRecord('C', "precious.txt", "")}}},
      {"an older journal's M record for precious.txt with a stash",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, OldRecord('M', "precious.txt", kStash + "/precious.txt"));
         WriteFile(w / (kStash + "/precious.txt"), "planted");
       },
       {untrusted, "kept in " + kRecovered +
                       "/: precious.txt (the restore's journal cannot be "
                       "trusted)."},
       {{kRun + "/precious.txt", "planted"}, {kRun + ".journal", ""}}},
      {"a W record for precious.txt with another identity",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + Record('W', "precious.txt", Identity(w / "other.txt")));
       },
       {"1 entry it had written changed since and was kept as it is now."},
       {}},
      {"a W record for precious.txt, which was touched since",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + Record('W', "precious.txt", Identity(w / "precious.txt")));
         fs::last_write_time(w / "precious.txt",
                             fs::last_write_time(w / "precious.txt") + std::chrono::seconds(3));
       },
       {"changed since and was kept"},
       {}},
      {"an M record for precious.txt whose stash entry is not the one it names",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + Record('M', "precious.txt", Identity(w / "other.txt")));
         WriteFile(w / (kStash + "/precious.txt"), "planted");
       },
       {"kept in " + kRecovered +
        "/: precious.txt (it is not the entry the interrupted restore moved aside)."},
       {{kRun + "/precious.txt", "planted"}}},
      {"M and R records naming precious.txt with a matching stash entry",
       [](const SnapshotWorkspace& w, const fs::path&) {
         WriteFile(w / (kStash + "/precious.txt"), "planted");
         Plant(w, kFormat + Record('M', "precious.txt", Identity(w / (kStash + "/precious.txt"))) +
                      Record('R', "precious.txt", Identity(w / "other.txt")));
       },
       {"kept in " + kRecovered + "/: precious.txt (changed since the interrupted restore)."},
       {{kRun + "/precious.txt", "planted"}}},
      {"an R record with precious.txt's identity whose stash entry is missing",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + Record('M', "precious.txt", Identity(w / "precious.txt")) +
                      Record('R', "precious.txt", Identity(w / "precious.txt")));
       },
       {"was undone: 0 entries it had moved aside were put back, and 0 entries"},
       {}},
      {"a record with '..'",
       [](const SnapshotWorkspace& w, const fs::path& outside) {
         WriteFile(outside / "x.txt", "outside");
         Plant(w, kFormat + Record('W', "../" + outside.filename().string() + "/x.txt",
                                   Identity(outside / "x.txt")));
       },
       {untrusted + "its record 1 names the path", "it is not a plain relative path"},
       {{kRun + ".journal", ""}}},
      {"an absolute path with the file's own identity",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w,
               kFormat + Record('W', (w / "precious.txt").string(), Identity(w / "precious.txt")));
       },
       {untrusted + "its record 1 names the path '/"},
       {{kRun + ".journal", ""}}},
      {"a path through a link, with the identity of what it reaches",
       [](const SnapshotWorkspace& w, const fs::path& outside) {
         WriteFile(outside / "x.txt", "outside");
         fs::create_directory_symlink(outside, w / "ln");
         Plant(w, kFormat + Record('W', "ln/x.txt", Identity(outside / "x.txt")));
       },
       {"was undone: 0 entries it had moved aside were put back, and 0 entries"},
       {}},
      {"a journal cut short, with an entry no record names",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + "W\x05\x00");
         WriteFile(w / (kStash + "/stray.txt"), "stray");
       },
       {"kept in " + kRecovered + "/: stray.txt (no journal record names it)."},
       {{kRun + "/stray.txt", "stray"}}},
      {"a damaged record",
       [](const SnapshotWorkspace& w, const fs::path&) {
         Plant(w, kFormat + Record('Z', "precious.txt"));
       },
       {untrusted + "its record 1 is damaged)"},
       {{kRun + ".journal", ""}}},
      {"a journal that is a FIFO",
       [](const SnapshotWorkspace& w, const fs::path&) {
         fs::create_directories(w / ".kovra/tmp/restore-stash");
         ASSERT_EQ(::mkfifo((w / kJournal).c_str(), 0600), 0);
       },
       {untrusted + "its journal is not a regular file)"},
       {}},
      {"a journal that is a link to precious.txt",
       [](const SnapshotWorkspace& w, const fs::path&) {
         fs::create_directories(w / ".kovra/tmp/restore-stash");
         fs::create_symlink(w / "precious.txt", w / kJournal);
       },
       {untrusted + "its journal is not a regular file)"},
       {}},
      {"a stash without a journal",
       [](const SnapshotWorkspace& w, const fs::path&) {
         WriteFile(w / (kStash + "/other.txt"), "planted");
       },
       {untrusted + "it has no journal)", "kept in " + kRecovered + "/: other.txt"},
       {{kRun + "/other.txt", "planted"}}},
      {"an entry that belongs to no run",
       [](const SnapshotWorkspace& w, const fs::path&) {
         WriteFile(w / ".kovra/tmp/restore-stash/junk/x.txt", "stray");
       },
       {"restore-stash/junk' belongs to no restore run; it was set aside as "
        ".kovra/recovered/junk."},
       {{"junk/x.txt", "stray"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SnapshotWorkspace w(SnapshotWorkspace::CopyOf{base});
    TempDir outside;
    c.plant(w, outside.Path());
    const auto before = DescribeTree(w.Root());
    const auto inode = fs::status(w / "precious.txt").type() == fs::file_type::regular
                           ? fs::hard_link_count(w / "precious.txt")
                           : 0;

    const auto save = w.Kovra({"save"});
    EXPECT_EQ(save.exitCode, 0) << save.err;
    for (const auto& text : c.said)
      EXPECT_TRUE(Contains(save.err, text)) << text << "\n" << save.err;
    EXPECT_EQ(DescribeTree(w.Root()), before);
    EXPECT_EQ(ReadFile(w / "precious.txt"), "the user's work");
    EXPECT_EQ(fs::hard_link_count(w / "precious.txt"), inode);
    EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-stash"));
    if (fs::exists(outside / "x.txt")) {
      EXPECT_EQ(ReadFile(outside / "x.txt"), "outside");
    }
    for (const auto& [path, content] : c.recovered) {
      const fs::path at = w / ".kovra/recovered" / path;
      EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << path;
      if (!content.empty() && fs::is_regular_file(fs::symlink_status(at))) {
        EXPECT_EQ(ReadFile(at), content) << path;
      }
    }

    const auto again = w.Kovra({"save"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(Contains(again.err, "restore")) << again.err;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
