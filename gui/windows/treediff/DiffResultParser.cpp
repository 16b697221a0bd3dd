/*
 * Converts the JSON report of a diff into a model and then into a request for the results window.
 * TryBuildWindowRequest calls TryParse, which runs ParseStrict and then ReadModel and turns any
 * exception from them into error text. Optional fields with a missing or wrong type fall back
 * quietly, while a bad root or a missing side ends the parse. The request is assembled only after
 * the spaces of both sides are resolved.
 */
#include "gui/windows/treediff/DiffResultParser.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kovra::gui {

namespace {

using Json = nlohmann::json;
using Keys = std::initializer_list<const char*>;

// The message in ParseStrict spells this number out, so the two must change together.
constexpr int kMaxNesting = 64;

// A failure that ends the parse with its message as the whole error text.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pointer refers into the object and is valid only while that object lives unchanged. Null
// means the key is absent; a JSON null comes back as a value, which the type checks of the callers
// then reject.
const Json* Find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as absent instead of failing, so the number 5 under a text key
// gives no string.
std::optional<QString> ReadString(const Json& object, const char* key) {
  const Json* value = Find(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

// Blank text counts as missing, but text that passes is returned untrimmed.
QString ReadRequiredString(const Json& object, const char* key) {
  const std::optional<QString> value = ReadString(object, key);
  if (!value || value->trimmed().isEmpty()) {
    throw ReportError(std::string("Diff JSON does not contain '") + key + "'.");
  }
  return *value;
}

bool ReadBool(const Json& object, const char* key) {
  const Json* value = Find(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Integers only: the reader keeps "3.0" and "1e2" as floating-point numbers, which do not count.
std::optional<std::int64_t> AsInt64(const Json& value) {
  // The library also answers true to is_number_integer for unsigned values, and it stores a parsed
  // 5 as unsigned and -5 as signed. The second test therefore leaves only signed values here.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  // Values above the signed maximum are rejected rather than wrapped to a negative:
  // 9223372036854775807 passes, 9223372036854775808 gives no number.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

// A key whose value is not a usable integer does not end the search: with "leftOnly" as text and
// "removed" as 4 the result is 4. A real 0 and no usable number at all both give 0.
std::int64_t ReadInt64Any(const Json& object, Keys keys) {
  for (const char* key : keys) {
    const Json* value = Find(object, key);
    if (value == nullptr) continue;
    if (const auto number = AsInt64(*value)) return *number;
  }
  return 0;
}

// The first key holding an array decides, even an empty one.
QStringList ReadStringArrayAny(const Json& object, Keys keys) {
  for (const char* key : keys) {
    const Json* value = Find(object, key);
    if (value == nullptr || !value->is_array()) continue;
    QStringList items;
    for (const Json& element : *value) {
      // Elements that are not strings, and blank ones, are dropped singly, so the list can be
      // shorter than the array while the rest keeps its order.
      if (!element.is_string()) continue;
      const QString text = QString::fromStdString(element.get<std::string>());
      if (!text.trimmed().isEmpty()) items << text;
    }
    return items;
  }
  return {};
}

Json ParseStrict(const QString& json) {
  // The parser reports depth 0 for the root container, so 64 nested levels have depths 0 to 63 and
  // the next one, at depth 64, throws. Checking at the start events stops the parse before the
  // deeper container is built.
  const Json::parser_callback_t limitNesting = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw ReportError("Diff JSON is nested deeper than 64 levels.");
    }
    // True keeps the value; false would make the parser discard it from the result.
    return true;
  };
  // Syntax errors leave as exceptions, just like the nesting error, so TryParse handles both in
  // one place.
  return Json::parse(json.toStdString(), limitNesting, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

DiffResultModel ReadModel(const Json& root) {
  if (!root.is_object()) throw ReportError("Diff JSON root is not an object.");
  DiffResultModel model;
  // The summary is optional, and without it the counts keep the initial values of the model. They
  // are taken as reported and not compared with the lengths of the path lists below.
  if (const Json* summary = Find(root, "summary"); summary != nullptr && summary->is_object()) {
    model.Summary.LeftOnly = ReadInt64Any(*summary, {"leftOnly", "removed"});
    model.Summary.RightOnly = ReadInt64Any(*summary, {"rightOnly", "added"});
    model.Summary.Changed = ReadInt64Any(*summary, {"changed", "modified"});
    model.Summary.Unchanged = ReadInt64Any(*summary, {"unchanged"});
  }
  model.Space = ReadString(root, "space");
  model.LeftSpace = ReadString(root, "leftSpace");
  model.RightSpace = ReadString(root, "rightSpace");
  // Both selectors are required, since neither side of the comparison could be named without them.
  model.Left = ReadRequiredString(root, "left");
  model.Right = ReadRequiredString(root, "right");
  model.Prefix = ReadString(root, "prefix");
  // The same key names as in the summary, but here at the root and holding arrays of paths. The
  // second name of each pair is tried only when the first holds no array.
  model.LeftOnly = ReadStringArrayAny(root, {"leftOnly", "removed"});
  model.RightOnly = ReadStringArrayAny(root, {"rightOnly", "added"});
  model.Changed = ReadStringArrayAny(root, {"changed", "modified"});
  model.Truncated = ReadBool(root, "truncated");
  // The command writes 32-bit limits; a wider number keeps its low 32 bits.
  model.Limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadInt64Any(root, {"limit"})));
  return model;
}

}  // namespace

// Either returns a model with an empty error, or no model with the reason in error. Callers need
// no exception handling for malformed reports.
std::optional<DiffResultModel> DiffResultParser::TryParse(const QString& json, QString& error) {
  error.clear();
  if (json.trimmed().isEmpty()) {
    error = QStringLiteral("Diff JSON is empty.");
    return std::nullopt;
  }
  try {
    return ReadModel(ParseStrict(json));
  } catch (const std::exception& failure) {
    error = QString::fromUtf8(failure.what());
  }
  return std::nullopt;
}

// Every failure returns before the request is built. A parse failure passes on the text that
// TryParse has put in error.
std::optional<DiffResultWindowRequest> DiffResultParser::TryBuildWindowRequest(const QString& workspaceRoot,
                                                                               const QString& commandText,
                                                                               const QString& json, QString& error) {
  error.clear();
  if (workspaceRoot.trimmed().isEmpty()) {
    error = QStringLiteral("Workspace root is not set.");
    return std::nullopt;
  }
  std::optional<DiffResultModel> model = TryParse(json, error);
  if (!model) return std::nullopt;

  // The shared space stands in for a side without its own: with "space" as "main" and only
  // "rightSpace" as "dev", the left side gets "main" and the right "dev". It may itself be empty,
  // which the checks below catch.
  const QString fallback = model->Space.value_or(QString());
  const auto spaceOr = [&](const std::optional<QString>& own) {
    return own && !own->trimmed().isEmpty() ? *own : fallback;
  };
  const QString leftSpace = spaceOr(model->LeftSpace);
  const QString rightSpace = spaceOr(model->RightSpace);
  if (leftSpace.trimmed().isEmpty()) {
    error = QStringLiteral("Left snapshot space could not be resolved from diff JSON.");
    return std::nullopt;
  }
  const bool rightIsWorkingFolder = IsWorkspaceSelector(model->Right);
  // A working folder belongs to no snapshot space, so a missing right space is an error only for a
  // snapshot.
  if (!rightIsWorkingFolder && rightSpace.trimmed().isEmpty()) {
    error = QStringLiteral("Right snapshot space could not be resolved from diff JSON.");
    return std::nullopt;
  }

  DiffResultWindowRequest request;
  request.WorkspaceRoot = workspaceRoot;
  request.CommandText = commandText;
  request.Left = {leftSpace, model->Left, DiffLaunchSide::kSnapshot};
  // The working folder carries neither space nor selector, even if the report names a right space.
  request.Right = rightIsWorkingFolder ? DiffLaunchSide{std::nullopt, std::nullopt, DiffLaunchSide::kWorkingFolder}
                                       : DiffLaunchSide{rightSpace, model->Right, DiffLaunchSide::kSnapshot};
  // Moved last, because both sides above still read their selectors from the model.
  request.Model = std::move(*model);
  return request;
}

bool DiffResultParser::IsWorkspaceSelector(const QString& selector) {
  const QString text = selector.trimmed();
  // Only these whole texts mean the working folder; a longer path such as "./src" is taken as a
  // snapshot selector.
  return text == QLatin1String(".") || text == QLatin1String("./") || text == QLatin1String(".\\");
}

}  // namespace kovra::gui
