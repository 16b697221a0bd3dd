/*
 * Tests what the reader yields when it walks directory trees, selections of them, reachable tree
 * hashes and content chunks. Trees are built bottom-up through the fixture, because a directory
 * entry holds the hash of its child tree; the reader then pulls entries lazily from a root hash or
 * a snapshot's sequence number. A directory's entries come before those of its subdirectories, and
 * the last subdirectory is opened first, which fixes both the order of results and the moment an
 * error shows. Bad arguments throw at the call, whereas faults in stored trees surface on the pull
 * that reaches them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestTreePayloadSource.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using test::SnapshotIdAt;

// Makes a 64-character name that is not computed from any bytes. A tree row stored under it
// therefore fails the hash check, and a reference to it without a row is a missing payload.
std::string Hash(char c) { return std::string(64, c); }

ManifestDbSelection Sel(std::vector<std::string> files, std::vector<std::string> dirs) {
  return ManifestDbSelection{std::move(files), std::move(dirs)};
}

// Drains the generator and keeps the paths in the order yielded. An error midway passes to the
// caller and the collected paths are lost, so tests that check partial results pull by hand.
template <class Row>
std::vector<std::string> PathsOf(Generator<Row> rows) {
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.RelativePath);
  return paths;
}

template <class Error, class Call>
std::string MessageOf(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no failure of the expected type";
  return {};
}

// root: a/ (x, sub/ (deep)), b, c/ (y, link), top-link
class ManifestDbReaderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Children are stored before their parents, since a Dir entry needs the hash AddTree returned
    // for the child. File takes name, content hash, size and write time in ticks.
    const std::string sub = fixture.AddTree({F::File("deep", Hash('D'), 4)});
    const std::string a = fixture.AddTree({F::File("x", Hash('X'), 1, 11), F::Dir("sub", sub)});
    // Given as y then link, yet the walks return link first: entries come out in name order,
    // whatever order they are listed in here.
    const std::string c =
        fixture.AddTree({F::File("y", Hash('Y'), 2, 22), F::Link("link", "file", "../b")});
    root = fixture.AddTree({F::Dir("a", a), F::File("b", Hash('B'), 3, 33), F::Dir("c", c),
                            F::Link("top-link", "directory", "a")});
    seq = fixture.AddSnapshot("main", SnapshotIdAt(1), 1, root);
  }

  using F = ManifestReadFixture;
  ManifestReadFixture fixture;
  std::string root;
  std::int64_t seq = 0;
};

TEST_F(ManifestDbReaderWalkTest, EntriesComeDirectoryByDirectoryWithSubdirectoriesLastFirst) {
  ManifestDbReader reader(fixture.DbPath());
  // The root's four entries come first, leaving a and c waiting. The walk takes c, the later one,
  // then a, and a/sub after that. The link top-link points at a but is not followed, so nothing
  // appears beneath it.
  EXPECT_EQ(PathsOf(reader.EnumerateTreeEntries(root, true)),
            (std::vector<std::string>{"a", "b", "c", "top-link", "c/link", "c/y", "a/sub", "a/x",
                                      "a/sub/deep"}));

  std::vector<ManifestTreeEntryRow> rows;
  for (auto& row : reader.EnumerateTreeEntries(root, true)) rows.push_back(row);
  EXPECT_EQ(rows[1].Kind, ManifestTreeEntryKind::File);
  EXPECT_EQ(rows[1].ContentHash, Hash('B'));
  EXPECT_EQ(rows[1].Bytes, 3);
  EXPECT_EQ(rows[1].LastWriteUtcTicks, 33);
  EXPECT_EQ(rows[0].Kind, ManifestTreeEntryKind::Directory);
  EXPECT_FALSE(rows[0].TreeHash->empty());
  EXPECT_EQ(rows[3].LinkKind, "directory");
  EXPECT_EQ(rows[3].LinkTarget, "a");
}

TEST_F(ManifestDbReaderWalkTest, TheExampleOrderOfTheFormat) {
  const std::string a = fixture.AddTree({F::File("x", Hash('1'), 1)});
  const std::string c = fixture.AddTree({F::File("y", Hash('2'), 1)});
  const std::string top =
      fixture.AddTree({F::Dir("a", a), F::File("b", Hash('3'), 1), F::Dir("c", c)});
  ManifestDbReader reader(fixture.DbPath());
  EXPECT_EQ(PathsOf(reader.EnumerateTreeEntries(top, true)),
            (std::vector<std::string>{"a", "b", "c", "c/y", "a/x"}));
}

TEST_F(ManifestDbReaderWalkTest, SelectionsLimitTheWalk) {
  ManifestDbReader reader(fixture.DbPath());
  // Two empty lists mean no limit, not an empty result, as the first case shows. For b with a/sub,
  // directory a is passed through without being yielded, c is left alone, and a/sub brings itself
  // and its contents. Without case sensitivity the paths keep their stored spelling, so B gives b.
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    bool caseSensitive;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}, true, {"a", "b", "c", "top-link", "c/link", "c/y", "a/sub", "a/x", "a/sub/deep"}},
      // A selected file deep down: its directories are entered, not yielded.
      {{"a/sub/deep"}, {}, true, {"a/sub/deep"}},
      {{}, {"c"}, true, {"c", "c/link", "c/y"}},
      {{"b"}, {"a/sub"}, true, {"b", "a/sub", "a/sub/deep"}},
      {{"B"}, {"A/SUB"}, false, {"b", "a/sub", "a/sub/deep"}},
      {{"B"}, {"A/SUB"}, true, {}},
      // A directory's name is not a file selection, and "a" does not select "a2" or "ab".
      {{"a"}, {}, true, {}},
      {{}, {"%"}, true, {}},
  };
  for (const auto& c : cases) {
    ManifestDbSelection selection{c.files, c.dirs};
    EXPECT_EQ(PathsOf(reader.EnumerateTreeEntries(root, c.caseSensitive, selection)), c.expected)
        << fmt::format("files={} dirs={}", fmt::join(c.files, ","), fmt::join(c.dirs, ","));
  }
}

TEST_F(ManifestDbReaderWalkTest, ViewsShowTheRowsOfTheSameWalk) {
  // The same subtree under two names is read twice, and each reading yields its own paths.
  const std::string shared = fixture.AddTree({F::File("same", Hash('S'), 5, 55),
                                              F::Link("again", "unknown", "")});
  // The empty tree hash stands for a directory without contents: it is yielded, adds nothing
  // beneath it and does not count as a missing payload.
  const std::string twice = fixture.AddTree({F::Dir("one", shared), F::Dir("two", shared),
                                             F::Dir("empty", ""), F::Dir("three", root)});
  ManifestDbReader reader(fixture.DbPath());
  // Makes a row that owns its strings, so it can be compared after the walk has moved on. A view
  // has one Hash, the content hash of a file or the tree hash of a directory; the row keeps these
  // in separate fields and leaves those of other kinds unset.
  const auto copyOf = [](const ManifestTreeEntryView& view) {
    ManifestTreeEntryRow row;
    row.Kind = view.Kind;
    row.RelativePath = view.RelativePath;
    if (view.Kind == ManifestTreeEntryKind::File) {
      row.ContentHash = std::string(view.Hash);
      row.Bytes = view.Bytes;
      row.LastWriteUtcTicks = view.LastWriteUtcTicks;
    } else if (view.Kind == ManifestTreeEntryKind::Directory) {
      row.TreeHash = std::string(view.Hash);
    } else {
      row.LinkKind = std::string(view.LinkKind);
      row.LinkTarget = std::string(view.LinkTarget);
    }
    return row;
  };
  // The tree twice has 4 entries at the top, 2 under one, 2 under two, none under empty and the 9
  // of root under three: 17. The third case gives two/same plus three/c with its link and y, 4;
  // the fourth gives one and its two entries, 3.
  const struct {
    std::string root;
    ManifestDbSelection selection;
    bool caseSensitive;
    std::size_t expectedCount;
  } cases[] = {
      {root, {}, true, 9},
      {twice, {}, true, 17},
      {twice, Sel({"two/same"}, {"three/c"}), true, 4},
      {twice, Sel({}, {"ONE"}), false, 3},
  };
  for (const auto& c : cases) {
    std::vector<ManifestTreeEntryRow> rows;
    for (auto& row : reader.EnumerateTreeEntries(c.root, c.caseSensitive, c.selection)) {
      rows.push_back(row);
    }
    std::vector<ManifestTreeEntryRow> views;
    for (const auto& view : reader.EnumerateTreeEntryViews(c.root, c.caseSensitive, c.selection)) {
      views.push_back(copyOf(view));
    }
    EXPECT_EQ(rows.size(), c.expectedCount) << c.root;
    EXPECT_EQ(views, rows) << c.root;
  }
  const auto paths = PathsOf(reader.EnumerateTreeEntries(twice, true));
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "one/same"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "two/again"), 1);

  // The views fail as the rows do, after the same entries.
  auto views = reader.EnumerateTreeEntryViews(fixture.AddTree({F::Dir("gone", Hash('G'))}), true);
  std::vector<std::string> seen;
  EXPECT_EQ(MessageOf<InvalidDataError>([&] {
              while (views.Next()) seen.emplace_back(views.Current().RelativePath);
            }),
            fmt::format("Tree payload not found for tree_hash='{}'.", Hash('G')));
  // The directory entry comes from its parent's payload, so it is yielded before its own payload
  // turns out to be absent.
  EXPECT_EQ(seen, std::vector<std::string>{"gone"});
  EXPECT_THROW(reader.EnumerateTreeEntryViews(" ", true), ArgumentNullError);
}

TEST_F(ManifestDbReaderWalkTest, CursorsOfOneSourceCanBeOpenAtOnce) {
  const std::string other =
      fixture.AddTree({F::File("p", Hash('P'), 1), F::File("q", Hash('Q'), 2)});
  const auto renamed = F::Encode({F::File("renamed", Hash('O'), 1)});
  fixture.AddTreeRow(Hash('R'), renamed);
  ManifestDbReader reader(fixture.DbPath());
  SqliteConnection connection = reader.OpenConnection();
  ManifestTreePayloadSource payloads(reader, connection);
  const auto namesOf = [](ManifestTreePayloadSource::Cursor& cursor) {
    std::vector<std::string> names;
    TreePayloadCodec::TreeEntry entry;
    while (cursor.Next(entry)) names.push_back(entry.Name);
    return names;
  };
  const std::vector<std::string> rootNames{"a", "b", "c", "top-link"};

  // The second round repeats everything on the same source, after the first cursors were released
  // and two opens failed. Neither may leave state behind that spoils later opens.
  for (int round = 0; round < 2; ++round) {
    // Read in turns, one entry of each while both are open, then the rest of each.
    const auto first = payloads.Open(root);
    const auto second = payloads.Open(other);
    TreePayloadCodec::TreeEntry entry;
    ASSERT_TRUE(first->Next(entry));
    EXPECT_EQ(entry.Name, "a");
    ASSERT_TRUE(second->Next(entry));
    EXPECT_EQ(entry.Name, "p");
    {
      // Opens the tree that first is partway through. The new cursor starts at a again and must
      // not move first, which still has three names to give.
      const auto third = payloads.Open(root);
      EXPECT_EQ(namesOf(*third), rootNames);
    }
    // Both errors come from Open itself, while first and second are partway. If they shared a
    // statement or buffer with the failed open, the reads finished below would go wrong.
    EXPECT_EQ(MessageOf<InvalidDataError>([&] { payloads.Open(Hash('G')); }),
              fmt::format("Tree payload not found for tree_hash='{}'.", Hash('G')));
    EXPECT_EQ(MessageOf<InvalidDataError>([&] { payloads.Open(Hash('R')); }),
              fmt::format("Tree payload of tree_hash='{}' in manifest.db is damaged: its bytes "
                          "hash to {}.",
                          Hash('R'), F::HashOf(renamed)));
    EXPECT_EQ(namesOf(*first), (std::vector<std::string>{"b", "c", "top-link"}));
    EXPECT_EQ(namesOf(*second), std::vector<std::string>{"q"});
  }
  EXPECT_EQ(namesOf(*payloads.Open(root)), rootNames);
}

TEST_F(ManifestDbReaderWalkTest, SnapshotViews) {
  ManifestDbReader reader(fixture.DbPath());
  // The order is that of the general walk with files and links left out: a and c from the root,
  // then a/sub.
  EXPECT_EQ(PathsOf(reader.EnumerateDirsFromTree(seq)),
            (std::vector<std::string>{"a", "c", "a/sub"}));
  std::vector<ManifestFileRow> files;
  for (auto& row : reader.EnumerateFilesFromTree(seq)) files.push_back(row);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], (ManifestFileRow{"b", 3, Hash('B')}));
  std::vector<ManifestSymlinkRow> links;
  for (auto& row : reader.EnumerateSymlinksFromTree(seq, Sel({}, {"c"}))) {
    links.push_back(row);
  }
  EXPECT_EQ(links, (std::vector<ManifestSymlinkRow>{{"c/link", "file", "../b"}}));

  const auto pending = fixture.AddSnapshot("main", SnapshotIdAt(2), 0, "");
  // Creating the generator succeeds. The snapshot is looked up on the first pull, so a pending or
  // absent sequence fails there, while a negative number is refused at the call.
  auto view = reader.EnumerateFilesFromTree(pending);
  EXPECT_EQ(MessageOf<InvalidOperationError>([&] { view.Next(); }),
            "Snapshot does not have root_tree_hash.");
  auto missing = reader.EnumerateDirsFromTree(77);
  const auto message = MessageOf<InvalidOperationError>([&] { missing.Next(); });
  EXPECT_EQ(message, "Snapshot seq=77 not found.");
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), 4);
  EXPECT_THROW(reader.EnumerateFilesFromTree(-1), ArgumentOutOfRangeError);
}

TEST_F(ManifestDbReaderWalkTest, ArgumentsAndCancellationAreCheckedWhenCalled) {
  ManifestDbReader reader(fixture.DbPath());
  // Nothing is pulled in these checks, so the error has to come from the call. A caller that
  // stores the generator for later still learns of a bad argument at once.
  EXPECT_THROW(reader.EnumerateTreeEntries(" ", true), ArgumentNullError);
  EXPECT_THROW(reader.EnumerateReachableTreeHashesFromRoot("", {}), ArgumentNullError);
  EXPECT_THROW(reader.EnumerateContentChunks("", {}), ArgumentNullError);
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(reader.EnumerateTreeEntries(root, true, {}, source.get_token()),
               OperationCanceledError);

  std::stop_source later;
  auto walk = reader.EnumerateTreeEntries(root, true, {}, later.get_token());
  // Pulls a, the first entry of the root. After the stop b, c and top-link may still follow, but
  // the walk has to throw instead of going on into c.
  ASSERT_TRUE(walk.Next());
  later.request_stop();
  // The entries of the directory being read may still come; the next directory does not.
  EXPECT_THROW(
      {
        while (walk.Next()) {
        }
      },
      OperationCanceledError);
}

TEST_F(ManifestDbReaderWalkTest, AMissingOrDamagedPayloadFailsWhenItsDirectoryIsReached) {
  const std::string good = fixture.AddTree({F::File("ok", Hash('O'), 1)});
  // Version 2, stored under its own hash: the bytes are as written, only not decodable.
  const std::vector<std::uint8_t> version2{'K', 'T', 'R', 'E', 'E', 2, 0};
  const std::string bad = F::HashOf(version2);
  fixture.AddTreeRow(bad, version2);
  // Waiting directories are taken last first: good is read, gone fails, and bad is not reached.
  // The undecodable payload therefore gets a tree of its own further down.
  const std::string top =
      fixture.AddTree({F::Dir("bad", bad), F::Dir("gone", Hash('G')), F::Dir("good", good)});
  ManifestDbReader reader(fixture.DbPath());

  std::vector<std::string> seen;
  auto walk = reader.EnumerateTreeEntries(top, true);
  const auto message = MessageOf<InvalidDataError>([&] {
    while (walk.Next()) seen.push_back(walk.Current().RelativePath);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"bad", "gone", "good", "good/ok"}));
  EXPECT_EQ(message, fmt::format("Tree payload not found for tree_hash='{}'.", Hash('G')));
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), 4);

  const std::string onlyBad = fixture.AddTree({F::Dir("bad", bad)});
  auto second = reader.EnumerateTreeEntries(onlyBad, true);
  // The bytes match their name, so the hash check passes and it is the decoding that rejects them,
  // with a message of its own.
  EXPECT_EQ(MessageOf<InvalidDataError>([&] {
              while (second.Next()) {
              }
            }),
            fmt::format("Invalid KTREE payload for tree_hash='{}'.", bad));

  // Bytes that do not hash to the name they are stored under are damage, however well formed.
  const auto renamed = F::Encode({F::File("renamed", Hash('O'), 1)});
  fixture.AddTreeRow(Hash('R'), renamed);
  const std::string holder = fixture.AddTree({F::Dir("r", Hash('R'))});
  auto third = reader.EnumerateTreeEntries(holder, true);
  EXPECT_EQ(MessageOf<InvalidDataError>([&] {
              while (third.Next()) {
              }
            }),
            fmt::format("Tree payload of tree_hash='{}' in manifest.db is damaged: its bytes hash "
                        "to {}.",
                        Hash('R'), F::HashOf(renamed)));
}

TEST_F(ManifestDbReaderWalkTest, ASelfReferencingTreeIsInvalidDataNotALoop) {
  // A directory whose child is the tree that holds it: damaged, and it must not hang a command.
  // Such a tree cannot hash to its own name, so its payload check is what stops it.
  const std::string loop = Hash('L');
  const auto payload = TreePayloadCodec::EncodePayload(
      std::vector{F::File("f", Hash('F'), 1), F::Dir("again", loop)}, true);
  fixture.AddTreeRow(loop, payload);
  const auto loopSeq = fixture.AddSnapshot("main", SnapshotIdAt(3), 1, loop);
  ManifestDbReader reader(fixture.DbPath());

  const auto drain = [](auto generator) {
    while (generator.Next()) {
    }
  };
  const std::string expected = fmt::format(
      "Tree payload of tree_hash='{}' in manifest.db is damaged: its bytes hash to {}.", loop,
      F::HashOf(payload));
  EXPECT_EQ(MessageOf<InvalidDataError>([&] { drain(reader.EnumerateTreeEntries(loop, true)); }),
            expected);
  EXPECT_EQ(MessageOf<InvalidDataError>([&] { drain(reader.EnumerateFilesFromTree(loopSeq)); }),
            expected);
  EXPECT_EQ(
      MessageOf<InvalidDataError>([&] { drain(reader.EnumerateFilesAndSymlinksForDiff(loopSeq)); }),
      expected);
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(expected, 1), 1);

  // Reachable trees yield a hash before reading its payload.
  std::vector<std::string> hashes;
  auto reachable = reader.EnumerateReachableTreeHashes(loopSeq);
  EXPECT_EQ(MessageOf<InvalidDataError>([&] {
              while (reachable.Next()) hashes.push_back(reachable.Current());
            }),
            expected);
  // A single hash shows that the error ended the enumeration before the child could lead back to
  // the same tree.
  EXPECT_EQ(hashes, std::vector<std::string>{loop});
}

TEST_F(ManifestDbReaderWalkTest, ReachableTreesAreDistinctRootFirst) {
  const std::string shared = fixture.AddTree({F::File("same", Hash('S'), 1)});
  const std::string top = fixture.AddTree({F::Dir("one", shared), F::Dir("two", shared)});
  ManifestDbReader reader(fixture.DbPath());
  // The tree top names shared twice, but a hash already returned is not returned again, so a
  // caller handles a shared tree once.
  std::vector<std::string> hashes;
  for (auto& hash : reader.EnumerateReachableTreeHashesFromRoot(top)) hashes.push_back(hash);
  EXPECT_EQ(hashes, (std::vector<std::string>{top, shared}));
  // The general walk still yields the shared subtree under both names.
  EXPECT_EQ(PathsOf(reader.EnumerateTreeEntries(top, true)),
            (std::vector<std::string>{"one", "two", "two/same", "one/same"}));

  std::vector<std::string> all;
  for (auto& hash : reader.EnumerateReachableTreeHashes(seq)) all.push_back(hash);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front(), root);
}

TEST_F(ManifestDbReaderWalkTest, AMissingPayloadSurfacesOnThePullAfterItsHash) {
  const std::string top = fixture.AddTree({F::Dir("gone", Hash('G'))});
  ManifestDbReader reader(fixture.DbPath());
  auto hashes = reader.EnumerateReachableTreeHashesFromRoot(top);
  // The first pull gives top, the second reads top and gives the hash of gone, the third tries to
  // read that payload and throws. The caller thus knows which hash failed: the last one it
  // received.
  ASSERT_TRUE(hashes.Next());
  ASSERT_TRUE(hashes.Next());
  EXPECT_EQ(hashes.Current(), Hash('G'));
  EXPECT_THROW(hashes.Next(), InvalidDataError);
}

TEST_F(ManifestDbReaderWalkTest, ContentChunksInOrder) {
  fixture.AddContent(Hash('C'), {{"K0", 100}, {"K1", 50}, {"K2", 7}});
  ManifestDbReader reader(fixture.DbPath());
  std::vector<ManifestContentChunkRow> chunks;
  for (auto& chunk : reader.EnumerateContentChunks(Hash('C'))) chunks.push_back(chunk);
  EXPECT_EQ(chunks,
            (std::vector<ManifestContentChunkRow>{{0, "K0", 100}, {1, "K1", 50}, {2, "K2", 7}}));
  // A content without rows is an empty sequence here, not an error. A caller that needs the
  // content to exist has to check for that.
  auto none = reader.EnumerateContentChunks(Hash('N'));
  EXPECT_FALSE(none.Next());
}

// One walk over many contents: each content's rows in ord, in the order asked, under the index
// asked for, with contents that have no rows (or come twice) handled where they stand.
TEST_F(ManifestDbReaderWalkTest, ContentChunksOfManyContentsInTheOrderAsked) {
  fixture.AddContent(Hash('A'), {{"A0", 10}, {"A1", 11}});
  fixture.AddContent(Hash('B'), {{"B0", 20}});
  ManifestDbReader reader(fixture.DbPath());
  using Row = std::pair<std::size_t, ManifestContentChunkRow>;
  struct Case {
    std::vector<std::string> contents;
    std::vector<Row> expected;
  };
  // In the last case N stands at positions 0 and 2 and has no rows, so the indexes run 1, 1, 3, 4.
  // B is asked for twice and its row comes twice, under 3 and 4. The index lets a caller match
  // rows to its own list, and a gap shows a content without rows.
  for (const Case& c : std::vector<Case>{
           {{}, {}},
           {{Hash('B'), Hash('A')}, {{0, {0, "B0", 20}}, {1, {0, "A0", 10}}, {1, {1, "A1", 11}}}},
           {{Hash('N'), Hash('A'), Hash('N'), Hash('B'), Hash('B')},
            {{1, {0, "A0", 10}}, {1, {1, "A1", 11}}, {3, {0, "B0", 20}}, {4, {0, "B0", 20}}}},
       }) {
    std::vector<Row> rows;
    for (auto& row : reader.EnumerateContentChunksOf(c.contents)) rows.push_back(row);
    EXPECT_EQ(rows, c.expected) << c.contents.size() << " contents";
  }
  EXPECT_THROW(reader.EnumerateContentChunksOf({Hash('A'), " "}), ArgumentNullError);
  std::stop_source stop;
  auto walk = reader.EnumerateContentChunksOf({Hash('A'), Hash('B')}, stop.get_token());
  // Content A still has its row A1 to give, yet the next pull throws: the stop is noticed between
  // two rows of one content, not just when the next content begins.
  ASSERT_TRUE(walk.Next());
  stop.request_stop();
  EXPECT_THROW(walk.Next(), OperationCanceledError);
}

TEST_F(ManifestDbReaderWalkTest, DirectoriesStoredAsTreeFilesAreStreamed) {
  const std::string external =
      fixture.AddExternalTree({F::File("big1", Hash('1'), 1), F::File("big2", Hash('2'), 2)});
  const std::string top = fixture.AddTree({F::Dir("ext", external)});
  ManifestDbReader reader(fixture.DbPath());
  EXPECT_EQ(PathsOf(reader.EnumerateTreeEntries(top, true)),
            (std::vector<std::string>{"ext", "ext/big1", "ext/big2"}));
  // The size is that of the encoded payload, not of the file holding it, so the way a tree is
  // stored does not show in the result.
  EXPECT_EQ(reader.ReadTreePayload(external)->size(),
            TreePayloadCodec::EncodePayload(
                std::vector{F::File("big1", Hash('1'), 1), F::File("big2", Hash('2'), 2)}, true)
                .size());
  // An unknown hash gives an empty optional here, whereas a walk that reaches it throws.
  EXPECT_FALSE(reader.ReadTreePayload(Hash('Q')).has_value());
}

// A chunked tree file whose first block holds many complete entries and whose second block is
// damaged. A reader that loaded the file whole would fail before its first row; the streaming
// walk yields the entries of the first block first, so only one block is ever held.
TEST_F(ManifestDbReaderWalkTest, ALargeTreeFileIsWalkedOneBlockAtATime) {
  std::vector<ManifestReadFixture::Entry> entries;
  for (int i = 0; i < 40000; ++i) {
    entries.push_back(F::File(fmt::format("file-{:06d}", i), Hash('E'), i));
  }
  const auto payload = TreePayloadCodec::EncodePayload(entries, true);
  // More than 2 MiB makes at least three blocks of 1 MiB, so plenty of entries lie beyond the
  // readable first block.
  ASSERT_GT(payload.size(), 2u * 1024 * 1024);
  constexpr std::uint32_t kBlock = 1024 * 1024;
  // Assembled by hand so that single blocks can be broken: fixed leading bytes, the block size,
  // then for each block its plain length, its compressed length and the zstd frame.
  std::vector<std::uint8_t> file = {'K', 'T', 'R', 'E', 'E', 'C', 'H', '1', 1};
  // Writes the low byte first: the block size 1048576 is 0x100000 and becomes the bytes 0, 0, 16,
  // 0.
  const auto put32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put32(kBlock);
  for (std::size_t offset = 0; offset < payload.size(); offset += kBlock) {
    const std::size_t length = std::min<std::size_t>(kBlock, payload.size() - offset);
    auto frame = ManifestReadFixture::ZstdFrame(
        std::vector<std::uint8_t>(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                                  payload.begin() + static_cast<std::ptrdiff_t>(offset + length)));
    if (offset > 0) std::memset(frame.data(), 0, 4);  // break the zstd magic of later blocks
    // Both lengths are right for the broken blocks too, so the bad frame is the one thing wrong
    // with them.
    put32(static_cast<std::uint32_t>(length));
    put32(static_cast<std::uint32_t>(frame.size()));
    file.insert(file.end(), frame.begin(), frame.end());
  }
  // The tree is named after its payload, not after the bytes of the file, which vary with block
  // size and compression.
  const std::string hash = ManifestReadFixture::HashOf(payload);
  fixture.AddExternalTreeFile(hash, file);
  ManifestDbReader reader(fixture.DbPath());

  auto walk = reader.EnumerateTreeEntries(hash, true);
  std::size_t rows = 0;
  // The hash covers the whole payload, and the later blocks cannot be decompressed, so the entries
  // counted here come out before the payload is verified. A caller must not take entries from an
  // unfinished walk as proof that the tree is intact.
  EXPECT_ANY_THROW({
    while (walk.Next()) ++rows;
  });
  // A block of 1048576 bytes holds more than 10000 entries as long as one takes less than about
  // 104 bytes. The upper limit shows that the walk stopped early.
  EXPECT_GT(rows, 10000u);
  EXPECT_LT(rows, entries.size());
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// Snapshots recorded by the snapshot writer itself, as a save leaves them.
TEST(ManifestDbReaderWrittenSnapshotTest, WalksWhatTheWriterRecorded) {
  using F = ManifestReadFixture;
  ManifestReadFixture fixture;
  // Encode gives the payload bytes and HashOf their name. The payloads of a and c come first
  // because root contains their hashes.
  const auto x = F::Encode({F::File("x", Hash('1'), 1, 10)});
  const auto y = F::Encode({F::File("y", Hash('2'), 2, 20)});
  const auto root = F::Encode(
      {F::Dir("a", F::HashOf(x)), F::File("b", Hash('3'), 3, 30), F::Dir("c", F::HashOf(y))});
  const auto seq = fixture.WriteSnapshot("main", SnapshotIdAt(1), {x, y, root}, F::HashOf(root));
  ManifestDbReader reader(fixture.DbPath());

  EXPECT_EQ(PathsOf(reader.EnumerateFilesFromTree(seq)),
            (std::vector<std::string>{"b", "c/y", "a/x"}));
  EXPECT_EQ(
      PathsOf(reader.EnumerateTreeEntries(reader.GetSnapshotTreeMeta(seq).RootTreeHash, true)),
      (std::vector<std::string>{"a", "b", "c", "c/y", "a/x"}));
}

TEST(ManifestDbReaderWrittenSnapshotTest, ADirectoryTheWriterMovedToTheTreeStoreIsWalked) {
  using F = ManifestReadFixture;
  ManifestReadFixture fixture;
  std::vector<F::Entry> many;
  for (int i = 0; i < 47000; ++i) many.push_back(F::File(fmt::format("f{:07d}", i), Hash('E'), i));
  const auto big = F::Encode(many);
  // Guards the setup: a smaller payload might stay in the database, and the test would no longer
  // cover tree files.
  ASSERT_GT(big.size(), 4u * 1024 * 1024);
  const auto root = F::Encode({F::Dir("big", F::HashOf(big)), F::File("small", Hash('S'), 1)});
  const auto seq = fixture.WriteSnapshot("main", SnapshotIdAt(1), {big, root}, F::HashOf(root));

  // The writer left an empty payload in the database and the bytes in a tree file.
  EXPECT_EQ(fixture.Connect().QueryInt64("SELECT length(payload) FROM trees WHERE tree_hash = '" +
                                         F::HashOf(big) + "';"),
            0);
  ManifestDbReader reader(fixture.DbPath());
  std::size_t files = 0;
  std::string last;
  for (const auto& file : reader.EnumerateFilesFromTree(seq)) {
    ++files;
    last = file.RelativePath;
  }
  EXPECT_EQ(files, many.size() + 1);
  // The file small is yielded with the root's entries, before big is opened, so the last path is
  // number 46999, the final one of the 47000 in big.
  EXPECT_EQ(last, "big/f0046999");
  std::size_t listed = 0;
  for (const auto& row : reader.EnumerateFilesAndSymlinksForDiff(seq)) {
    listed += row.Kind == DiffEntryKind::RegularFile ? 1 : 0;
  }
  EXPECT_EQ(listed, many.size() + 1);
  // The payload in the database is empty, so equality with big shows that the bytes were taken
  // from the tree file and restored exactly.
  EXPECT_EQ(reader.ReadTreePayload(F::HashOf(big)), big);
}

}  // namespace
}  // namespace kovra
