#include "core/common/ignore/KovraIgnoreConfig.h"

#include <algorithm>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/LenientJson.h"
#include "core/common/fs/SmallTextFile.h"
#include "core/common/ignore/AllowAllPathIgnoreFilter.h"
#include "core/common/ignore/CompiledIgnoreFilter.h"

namespace kovra {
namespace {

using Json = LenientJson::Json;
using List = std::optional<std::vector<std::string>>;

// How a list's patterns are prepared before compiling; "\" is a separator only in patterns the
// user types, never in names read from the file system.
enum class Preparation { Name, Path, Folder };

std::string Prepare(std::string_view pattern, Preparation preparation) {
  std::string text(AsciiText::Trim(pattern));
  if (preparation == Preparation::Name) return text;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (preparation == Preparation::Folder) {
    while (!text.empty() && text.back() == '/') text.pop_back();
  }
  return text;
}

List ReadList(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& element : value) {
    if (element.is_string()) list.push_back(element.get<std::string>());
  }
  return list;
}

void CompilePatterns(const List& list, Preparation preparation, std::vector<GlobPattern>& into) {
  if (!list) return;
  for (const auto& raw : *list) {
    if (AsciiText::IsBlank(raw)) continue;
    const std::string prepared = Prepare(raw, preparation);
    if (!prepared.empty()) into.emplace_back(prepared);
  }
}

// Plain patterns go to `excludes`; "!" lines go to `includes` and, prepared, to `negated`.
void SplitAndCompilePatterns(const List& list, Preparation preparation,
                             std::vector<GlobPattern>& excludes,
                             std::vector<GlobPattern>& includes,
                             std::vector<std::string>& negated) {
  if (!list) return;
  for (const auto& raw : *list) {
    if (AsciiText::IsBlank(raw)) continue;
    const std::string_view trimmed = AsciiText::Trim(raw);
    if (trimmed.front() == '!') {
      const std::string prepared = Prepare(trimmed.substr(1), preparation);
      if (prepared.empty()) continue;
      includes.emplace_back(prepared);
      negated.push_back(prepared);
    } else {
      const std::string prepared = Prepare(trimmed, preparation);
      if (!prepared.empty()) excludes.emplace_back(prepared);
    }
  }
}

bool HasWildcard(std::string_view segment) {
  return segment.find_first_of("*?") != std::string_view::npos;
}

// The "/"-separated segments of a hint source, prepared like a folder pattern.
std::vector<std::string> HintSegments(std::string_view source) {
  const std::string text = Prepare(source, Preparation::Folder);
  std::vector<std::string> segments;
  std::istringstream in(text);
  std::string segment;
  while (std::getline(in, segment, '/')) {
    if (!segment.empty()) segments.push_back(segment);
  }
  return segments;
}

void BuildIncludeAncestors(const std::vector<std::string>& sources,
                           std::set<std::string>& ancestors) {
  for (const auto& source : sources) {
    if (AsciiText::IsBlank(source)) continue;
    std::string prefix;
    for (const auto& segment : HintSegments(source)) {
      if (HasWildcard(segment)) break;
      prefix = prefix.empty() ? segment : prefix + "/" + segment;
      ancestors.insert(prefix);
    }
  }
}

void BuildIncludeTraversalRoots(const std::vector<std::string>& sources,
                                std::vector<std::string>& roots) {
  for (const auto& source : sources) {
    if (AsciiText::IsBlank(source)) continue;
    std::string prefix;
    for (const auto& segment : HintSegments(source)) {
      if (HasWildcard(segment)) {
        if (std::find(roots.begin(), roots.end(), prefix) == roots.end()) roots.push_back(prefix);
        break;
      }
      prefix = prefix.empty() ? segment : prefix + "/" + segment;
    }
  }
}

}  // namespace

std::shared_ptr<const IPathIgnoreFilter> KovraIgnoreConfig::Load(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("workspaceRoot must not be null or empty.", "workspaceRoot");
  }
  const auto text =
      SmallTextFile::TryReadAll(KovraPaths::Combine(workspaceRoot, "kovraignore.json"));
  if (!text) return AllowAllPathIgnoreFilter::Instance();
  const auto config = TryParse(*text);
  if (!config) return AllowAllPathIgnoreFilter::Instance();
  return Compile(*config);
}

std::optional<KovraIgnoreConfig> KovraIgnoreConfig::TryParse(std::string_view text) {
  if (AsciiText::IsBlank(text)) return std::nullopt;
  const auto json = LenientJson::Parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  KovraIgnoreConfig config;
  // Members in file order: a later occurrence of a key replaces the list, even with a non-array.
  for (auto it = json->begin(); it != json->end(); ++it) {
    const std::string& key = it.key();
    if (AsciiText::EqualsIgnoreCase(key, "exclude")) {
      config.Exclude = ReadList(it.value());
    } else if (AsciiText::EqualsIgnoreCase(key, "excludeFiles")) {
      config.ExcludeFiles = ReadList(it.value());
    } else if (AsciiText::EqualsIgnoreCase(key, "excludeDirs")) {
      config.ExcludeDirs = ReadList(it.value());
    } else if (AsciiText::EqualsIgnoreCase(key, "include")) {
      config.Include = ReadList(it.value());
    } else if (AsciiText::EqualsIgnoreCase(key, "includeFiles")) {
      config.IncludeFiles = ReadList(it.value());
    } else if (AsciiText::EqualsIgnoreCase(key, "includeDirs")) {
      config.IncludeDirs = ReadList(it.value());
    }
  }
  return config;
}

std::shared_ptr<const IPathIgnoreFilter> KovraIgnoreConfig::Compile(
    const KovraIgnoreConfig& config) {
  CompiledIgnoreFilter::Rules rules;
  std::vector<std::string> negatedPaths;
  std::vector<std::string> negatedFiles;
  std::vector<std::string> negatedDirs;
  std::vector<GlobPattern> negatedPathPatterns;
  std::vector<GlobPattern> negatedFilePatterns;
  std::vector<GlobPattern> negatedDirPatterns;
  SplitAndCompilePatterns(config.Exclude, Preparation::Path, rules.exclude, negatedPathPatterns,
                          negatedPaths);
  SplitAndCompilePatterns(config.ExcludeFiles, Preparation::Name, rules.excludeFiles,
                          negatedFilePatterns, negatedFiles);
  SplitAndCompilePatterns(config.ExcludeDirs, Preparation::Folder, rules.excludeDirs,
                          negatedDirPatterns, negatedDirs);
  // Include lists come first, then the "!" lines of the matching exclude list.
  CompilePatterns(config.Include, Preparation::Path, rules.include);
  CompilePatterns(config.IncludeFiles, Preparation::Name, rules.includeFiles);
  CompilePatterns(config.IncludeDirs, Preparation::Folder, rules.includeDirs);
  for (auto& p : negatedPathPatterns) rules.include.push_back(std::move(p));
  for (auto& p : negatedFilePatterns) rules.includeFiles.push_back(std::move(p));
  for (auto& p : negatedDirPatterns) rules.includeDirs.push_back(std::move(p));

  std::vector<std::string> hintSources = config.Include.value_or(std::vector<std::string>{});
  hintSources.insert(hintSources.end(), negatedPaths.begin(), negatedPaths.end());
  hintSources.insert(hintSources.end(), negatedDirs.begin(), negatedDirs.end());
  BuildIncludeAncestors(hintSources, rules.includeAncestors);
  BuildIncludeTraversalRoots(hintSources, rules.traversalRoots);

  if (rules.exclude.empty() && rules.excludeFiles.empty() && rules.excludeDirs.empty() &&
      rules.include.empty() && rules.includeFiles.empty() && rules.includeDirs.empty() &&
      rules.includeAncestors.empty() && rules.traversalRoots.empty()) {
    return AllowAllPathIgnoreFilter::Instance();
  }
  rules.traverseAll = !rules.includeFiles.empty() || !rules.includeDirs.empty() ||
                      (!rules.include.empty() && rules.includeAncestors.empty());
  return std::make_shared<const CompiledIgnoreFilter>(std::move(rules));
}

}  // namespace kovra
