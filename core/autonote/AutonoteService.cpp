#include "core/autonote/AutonoteService.h"

#include <algorithm>

#include "core/autonote/AutonoteSection.h"
#include "core/common/Cancellation.h"
#include "core/diff/DiffOptions.h"
#include "core/diff/DiffService.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "core/snapshot/NoteService.h"

namespace kovra {
namespace {

// The comparison's stream without folders: a note counts what a user edits, files and links.
Generator<DiffFile> WithoutFolders(Generator<DiffFile> files) {
  while (files.Next()) {
    if (files.Current().Kind == DiffEntryKind::Directory) continue;
    DiffFile file = std::move(files.Current());
    co_yield std::move(file);
  }
}

std::vector<std::string> FirstPaths(DiffPathSink& paths) {
  std::vector<std::string> first;
  const std::size_t count = std::min(paths.Count(), AutonoteService::kPathsPerKind);
  first.reserve(count);
  for (std::size_t i = 0; i < count; ++i) first.push_back(paths.At(i));
  std::sort(first.begin(), first.end());
  return first;
}

}  // namespace

AutonoteChanges AutonoteService::Compare(const std::string& manifestDbPath,
                                         std::int64_t secondarySeq, std::int64_t primarySeq,
                                         bool listPaths, const std::string& tempDirectory,
                                         std::stop_token stop) {
  const bool secondaryCase = DiffSnapshotLoader::ReadCaseSensitive(manifestDbPath, secondarySeq, stop);
  const bool primaryCase = DiffSnapshotLoader::ReadCaseSensitive(manifestDbPath, primarySeq, stop);
  DiffOptions options;
  options.IncludeLists = listPaths;
  // Every path is kept (on disk past the memory lists) so that each kind can show its own first
  // paths; the comparison's one limit counts all kinds together.
  options.ListLimit = -1;
  options.TempDirectory = tempDirectory;
  options = options.WithPathComparison(secondaryCase || primaryCase
                                           ? DiffPathComparison::Ordinal
                                           : DiffPathComparison::OrdinalIgnoreCase);
  DiffResult result = DiffService().Diff(
      WithoutFolders(DiffSnapshotLoader::LoadAsDiffFiles(manifestDbPath, secondarySeq,
                                                         secondaryCase, options, stop)),
      WithoutFolders(DiffSnapshotLoader::LoadAsDiffFiles(manifestDbPath, primarySeq, primaryCase,
                                                         options, stop)),
      options, nullptr, stop);
  AutonoteChanges changes;
  changes.Added = result.RightOnly;
  changes.Changed = result.Changed;
  changes.Deleted = result.LeftOnly;
  if (listPaths) {
    changes.AddedPaths = FirstPaths(*result.RightOnlyPaths);
    changes.ChangedPaths = FirstPaths(*result.ChangedPaths);
    changes.DeletedPaths = FirstPaths(*result.LeftOnlyPaths);
  }
  return changes;
}

void AutonoteService::WriteSection(const std::string& notePath, const std::string& section,
                                   AutonoteWriteMode mode, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  const std::string current = NoteService::Read(notePath, stop).value_or("");
  NoteService::Write(notePath,
                     NoteService::WriteOptions{
                         .Text = AutonoteSection::Place(current, section, mode),
                         .FromFile = std::nullopt,
                         .Overwrite = true,
                         .EnsureUtf8Bom = true,
                         .UseCrLf = current.find("\r\n") != std::string::npos},
                     stop);
}

}  // namespace kovra
