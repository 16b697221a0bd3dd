#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/format/TreePayloadCodec.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::Contains;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// The tree hash of the folder `name` in the newest snapshot's root.
std::string NewestChildTreeHash(const SnapshotWorkspace& w, const std::string& name) {
  const std::string hex = w.Sql(
      "SELECT hex(payload) FROM trees WHERE tree_hash = "
      "(SELECT root_tree_hash FROM snapshots ORDER BY seq DESC LIMIT 1);");
  std::vector<std::uint8_t> payload;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    payload.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::vector<TreePayloadCodec::TreeEntry> entries;
  EXPECT_TRUE(TreePayloadCodec::TryEnumerateEntries(payload, entries));
  for (const auto& entry : entries) {
    if (entry.Name == name) return entry.A;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

void PutFifo(const fs::path& path) {
  fs::remove_all(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// What a snapshot names and the store lacks, and a store or space folder of the wrong kind, is
// damage: 1 from the commands that write or extract, 6 from the checking ones, with words that
// name what is missing or where. Never 4, which tells a request for something that does not
// exist.
TEST(StoreDamageExitCodeTest, DamageIsNeverNotFound) {
  SnapshotWorkspace base;
  WriteFile(base / "d/a.txt", "first");
  WriteFile(base / "top.txt", "top");
  base.Save();
  WriteFile(base / "d/a.txt", "second");
  base.Save();

  using Command = std::vector<std::string>;
  const Command extract{"extract", "--output", "", "@0"};
  const Command restore{"restore", "@0"};
  const Command diff{"diff", "@0", "@1"};
  const Command autonote{"autonote", "--primary", "@0", "--secondary", "@1", "--append"};
  const Command verify{"verify", "@0"};
  const Command validate{"validate", "@0"};
  const Command save{"save"};
  struct Run {
    Command command;
    int exitCode;
  };
  const struct {
    std::string damage;
    std::function<void(const SnapshotWorkspace&)> make;
    std::string message;  // "<w>" stands for the workspace
    std::vector<Run> runs;
  } cases[] = {
      {"every chunk file is missing",
       [](const SnapshotWorkspace& w) {
         for (const auto& chunk : w.ChunkFiles()) fs::remove(chunk);
       },
       "is missing from the chunk store (Could not find file '<w>/.kovra/store/cas/",
       {{extract, 1}, {restore, 1}}},
      {"every chunk folder is missing",
       [](const SnapshotWorkspace& w) {
         for (const auto& e : fs::directory_iterator(w / ".kovra/store/cas")) fs::remove_all(e);
       },
       "is missing from the chunk store (Could not find file '<w>/.kovra/store/cas/",
       {{extract, 1}, {restore, 1}}},
      {"the payload row of a changed folder is missing",
       [](const SnapshotWorkspace& w) {
         w.Sql("DELETE FROM trees WHERE tree_hash = '" + NewestChildTreeHash(w, "d") + "';");
       },
       "Tree payload not found for tree_hash=",
       {{extract, 1}, {restore, 1}, {diff, 1}, {autonote, 1}, {verify, 6}, {validate, 6}}},
      {"a FIFO in place of the store folder",
       [](const SnapshotWorkspace& w) { PutFifo(w / ".kovra/store"); },
       "The repository is damaged at '<w>/.kovra/store'",
       {{extract, 1}, {restore, 1}, {diff, 1}, {verify, 6}, {validate, 6}, {save, 1}}},
      {"a FIFO in place of the chunk store",
       [](const SnapshotWorkspace& w) { PutFifo(w / ".kovra/store/cas"); },
       "The repository is damaged at '<w>/.kovra/store/cas'",
       {{extract, 1}, {restore, 1}, {verify, 6}, {validate, 6}, {save, 1}}},
      {"a file in place of the chunk store",
       [](const SnapshotWorkspace& w) {
         fs::remove_all(w / ".kovra/store/cas");
         WriteFile(w / ".kovra/store/cas", "");
       },
       "The repository is damaged at '<w>/.kovra/store/cas'",
       {{extract, 1}, {restore, 1}, {validate, 6}}},
      {"a FIFO in place of the space folder",
       [](const SnapshotWorkspace& w) { PutFifo(w / ".kovra/snapshots/main"); },
       "The repository is damaged at '<w>/.kovra/snapshots/main'",
       {{extract, 1},
        {restore, 1},
        {diff, 1},
        {autonote, 1},
        {verify, 6},
        {validate, 6},
        {save, 1}}},
  };
  for (const auto& c : cases) {
    const SnapshotWorkspace w(SnapshotWorkspace::CopyOf{base});
    c.make(w);
    std::string message = c.message;
    if (const auto at = message.find("<w>"); at != std::string::npos) {
      message.replace(at, 3, w.Root().string());
    }
    for (const auto& run : c.runs) {
      SCOPED_TRACE(c.damage + ": " + run.command.front());
      TempDir out;
      Command args = run.command;
      if (args.front() == "extract") args[2] = (out / "x").string();
      // A restore writes only the files that differ from the snapshot, so one must differ for it
      // to need the store.
      if (args.front() == "restore") WriteFile(w / "d/a.txt", "changed since");
      const auto r = w.Kovra(args);
      EXPECT_EQ(r.exitCode, run.exitCode) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, message)) << r.out << r.err;
    }
  }
}

}  // namespace
}  // namespace kovra
