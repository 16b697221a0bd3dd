#include "cli/host/CliOptionTable.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"

namespace kovra {

CliOptionTable& CliOptionTable::Flag(std::initializer_list<std::string_view> names, bool& target,
                                     bool value) {
  Row& row = AddRow(names, *names.begin(), RowKind::Flag);
  row.FlagTarget = &target;
  row.FlagValue = value;
  return *this;
}

CliOptionTable& CliOptionTable::Flag(std::initializer_list<std::string_view> names,
                                     ValueCheck take) {
  Row& row = AddRow(names, *names.begin(), RowKind::Flag);
  row.Check = std::move(take);
  return *this;
}

CliOptionTable& CliOptionTable::Single(std::initializer_list<std::string_view> names,
                                       std::string_view label,
                                       std::optional<std::string>& target,
                                       RefusalName naming) {
  Row& row = AddRow(names, label, RowKind::Single);
  row.ValueTarget = &target;
  row.Naming = naming;
  return *this;
}

CliOptionTable& CliOptionTable::Once(std::initializer_list<std::string_view> names,
                                     std::string_view label, std::optional<std::string>& target,
                                     ValueCheck check) {
  Row& row = AddRow(names, label, RowKind::Once);
  row.ValueTarget = &target;
  row.Check = std::move(check);
  return *this;
}

CliOptionTable& CliOptionTable::Once(std::initializer_list<std::string_view> names,
                                     std::string_view label, ValueCheck take) {
  Row& row = AddRow(names, label, RowKind::Once);
  row.Check = std::move(take);
  return *this;
}

CliOptionTable& CliOptionTable::Many(std::initializer_list<std::string_view> names,
                                     std::string_view label, std::vector<std::string>& target,
                                     bool blankIsMissing, ValueCheck check) {
  Row& row = AddRow(names, label, RowKind::Many);
  row.ListTarget = &target;
  row.BlankIsMissing = blankIsMissing;
  row.Check = std::move(check);
  return *this;
}

CliOptionTable& CliOptionTable::MatchedBy(bool (*matches)(std::string_view word)) {
  rows_.back().Matches = matches;
  return *this;
}

CliOptionTable& CliOptionTable::Positionals(std::vector<std::string>& target, std::size_t most,
                                            std::string_view extraWording) {
  positionals_ = &target;
  mostPositionals_ = most;
  extraWording_ = std::string(extraWording);
  return *this;
}

CliOptionTable& CliOptionTable::RestAfter(std::string_view separator) {
  separator_ = std::string(separator);
  return *this;
}

CliOptionTable& CliOptionTable::UnknownOptions(bool (*isOption)(std::string_view word)) {
  isOption_ = isOption;
  return *this;
}

CliOptionTable& CliOptionTable::UnknownWording(std::string_view wording) {
  unknownWording_ = std::string(wording);
  return *this;
}

std::optional<CliOptionRefusal> CliOptionTable::Parse(const std::vector<std::string>& args,
                                                      std::size_t first) const {
  std::vector<bool> seen(rows_.size(), false);
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (separator_ && positionals_ && word == *separator_) {
      positionals_->insert(positionals_->end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                           args.end());
      break;
    }
    const Row* row = Find(word);
    if (!row) {
      if (positionals_ && !isOption_(word)) {
        if (positionals_->size() >= mostPositionals_) {
          return CliOptionRefusal{CliOptionRefusal::Kind::Extra, word,
                                  fmt::format(fmt::runtime(extraWording_), word)};
        }
        positionals_->push_back(word);
        continue;
      }
      return CliOptionRefusal{CliOptionRefusal::Kind::Unknown, word,
                              fmt::format(fmt::runtime(unknownWording_), word)};
    }
    if (row->Kind == RowKind::Flag) {
      if (row->FlagTarget) *row->FlagTarget = row->FlagValue;
      if (row->Check) {
        if (auto refused = row->Check(word)) {
          return CliOptionRefusal{CliOptionRefusal::Kind::BadValue, row->Label,
                                  std::move(*refused)};
        }
      }
      continue;
    }
    const bool blankMissing = row->BlankIsMissing && i + 1 < args.size() &&
                              AsciiText::IsBlank(args[i + 1]);
    if (i + 1 >= args.size() || blankMissing) {
      return CliOptionRefusal{CliOptionRefusal::Kind::MissingValue, row->Label,
                              row->Label + " requires a value."};
    }
    const std::size_t index = static_cast<std::size_t>(row - rows_.data());
    if (auto refusal = Take(*row, seen[index], word, args[i + 1])) return refusal;
    seen[index] = true;
    ++i;
  }
  return std::nullopt;
}

CliOptionTable::Row& CliOptionTable::AddRow(std::initializer_list<std::string_view> names,
                                            std::string_view label, RowKind kind) {
  Row& row = rows_.emplace_back();
  row.Names = names;
  row.Label = std::string(label);
  row.Kind = kind;
  return row;
}

const CliOptionTable::Row* CliOptionTable::Find(std::string_view word) const {
  for (const Row& row : rows_) {
    if (row.Matches) {
      if (row.Matches(word)) return &row;
      continue;
    }
    for (const std::string_view name : row.Names) {
      const bool same = spelling_ == Spelling::IgnoreCase ? AsciiText::EqualsIgnoreCase(word, name)
                                                          : word == name;
      if (same) return &row;
    }
  }
  return nullptr;
}

std::optional<CliOptionRefusal> CliOptionTable::Take(const Row& row, bool seenBefore,
                                                     std::string_view typed,
                                                     const std::string& value) const {
  const std::string_view name = row.Naming == RefusalName::AsTyped ? typed : row.Label;
  if (row.Kind != RowKind::Many) {
    if (auto repeated = CliOptionValue::Once(seenBefore, name)) {
      return CliOptionRefusal{CliOptionRefusal::Kind::Repeated, row.Label, std::move(*repeated)};
    }
  }
  if (row.Kind == RowKind::Single) {
    if (auto refused = CliOptionValue::Assign(*row.ValueTarget, name, value)) {
      return CliOptionRefusal{CliOptionRefusal::Kind::BlankValue, row.Label, std::move(*refused)};
    }
    return std::nullopt;
  }
  if (row.Check) {
    if (auto refused = row.Check(value)) {
      return CliOptionRefusal{CliOptionRefusal::Kind::BadValue, row.Label, std::move(*refused)};
    }
  }
  if (row.ListTarget) row.ListTarget->push_back(value);
  if (row.ValueTarget) *row.ValueTarget = value;
  return std::nullopt;
}

}  // namespace kovra
