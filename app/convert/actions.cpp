#include "convert/actions.h"

#include <exception>

#include "convert/debug_log.h"
#include "convert/xml_convert.h"
#include "values/json.h"
#include "values/jsonata_exception.h"
#include "values/text.h"

namespace orvane {
namespace {

bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

template <class View>
View trimView(View text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(char16_t(text[begin]))) ++begin;
  while (end > begin && isSpace(char16_t(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool needsEncoding(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Function:
    case ValueKind::Regex:
      return true;
    case ValueKind::Array:
      for (const Value& item : v.asArray()) {
        if (needsEncoding(item)) return true;
      }
      return false;
    case ValueKind::Object:
      for (const auto& member : v.asObject()) {
        if (needsEncoding(member.value)) return true;
      }
      return false;
    default:
      return false;
  }
}

Value encode(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Function:
    case ValueKind::Regex:
      return Value::string(v.asHeap()->toString());
    case ValueKind::Array: {
      Array items;
      items.reserve(v.asArray().size());
      for (const Value& item : v.asArray()) items.push_back(encode(item));
      return Value::array(std::move(items));
    }
    case ValueKind::Object: {
      Object members;
      members.reserve(v.asObject().size());
      for (const auto& member : v.asObject()) members.set(member.key, encode(member.value));
      return Value::object(std::move(members));
    }
    default:
      return v;
  }
}

std::string searchWarning(StringView expression, std::string_view kind, std::string_view text) {
  std::string warning = "searchText ";
  appendUtf8(warning, expression);
  warning.append(" , got ").append(kind).append(" ").append(text);
  return warning;
}

}  // namespace

std::string_view trimText(std::string_view text) { return trimView(text); }
StringView trimText(StringView text) { return trimView(text); }

Value isJson(std::string_view text) {
  if (text.empty()) return Value();
  try {
    Value v = parseJson(text);
    return v.isNull() ? Value() : v;
  } catch (...) {
    return Value();
  }
}

SearchOutcome searchJsonata(StringView expression, const Value& data,
                            const EvaluationLimits& limits) {
  SearchOutcome outcome;
  if (data.isUndefined() || data.isNull()) return outcome;
  if (trimText(expression) == u"*") return outcome;
  try {
    Value result = runWithEvaluationStack([&] {
      Jsonata query(expression);
      return query.evaluate(data, limits);
    });
    debugLog("Utils", "search " + toUtf8(expression));
    if (!result.isNull()) outcome.result = std::move(result);
  } catch (const JsonataException& e) {
    if (limits.cancel && limits.cancel->load()) {
      outcome.cancelled = true;
    } else {
      outcome.warning = searchWarning(expression, "exception", e.message());
      outcome.errorPosition = e.position();
    }
  } catch (const PlainError& e) {
    outcome.warning = searchWarning(expression, "error", e.toString());
  } catch (const std::exception& e) {
    outcome.warning = searchWarning(expression, "error", e.what());
  } catch (...) {
    outcome.warning = searchWarning(expression, "error", "unknown error");
  }
  return outcome;
}

Value toEncodable(const Value& value) {
  return needsEncoding(value) ? encode(value) : value;
}

std::string renderText(const Value& value, ActionButton action) {
  switch (action) {
    case ActionButton::beautify:
      return writeJson(toEncodable(value), JsonStyle::Pretty);
    case ActionButton::compact:
      return writeJson(toEncodable(value), JsonStyle::Compact);
    case ActionButton::xml:
      return jsonToXmlText(value);
    case ActionButton::none:
    case ActionButton::empty:
      break;
  }
  return {};
}

std::string suggestedSaveName(ActionButton action) {
  return action == ActionButton::xml ? "formatter.xml" : "formatter.json";
}

std::string saveMediaType(ActionButton action) {
  return action == ActionButton::xml ? "application/xml" : "application/json";
}

}  // namespace orvane
