/*
 * Does the viewer's work on text and values without any UI. Text is trimmed and parsed into a
 * Value, a query turns that into a SearchOutcome, and the format table turns a result into the
 * text shown or the names used for saving. Failures of parsing and of queries do not leave as
 * exceptions: they come back as Undefined, as a JsonProblem or as a warning. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "convert/actions.h"

#include <exception>
#include <new>

#include "convert/debug_log.h"
#include "convert/output_format.h"
#include "convert/xml_convert.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

// White space as users and their tools produce it: the ASCII kinds, the
// Unicode space separators, line and paragraph separators, and the byte
// order mark that editors put in front of a file.
bool isSpace(char32_t c) {
  // Control characters outside tab to carriage return are not white space, so a NUL byte stops the
  // trimming.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

StringView trimView(StringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The code point of the UTF-8 sequence of `length` bytes at `p` (every
// white space character above takes at most three bytes).
char32_t utf8At(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  if (length == 2) return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
  return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
}

size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Continuation bytes and invalid leads end up here as well; the callers stop at any length above
  // 3, so none of these is decoded.
  return 4;
}

std::string_view trimView(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    size_t length = utf8Length(bytes[begin]);
    // The check against the bytes left comes before decoding, so a sequence cut off at the end is
    // not read past the text.
    if (length > 3 || length > end - begin || !isSpace(utf8At(bytes + begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    // Steps back over at most two continuation bytes to find the lead. For a no-break space, C2
    // A0, it starts at A0, moves to C2 and gets length 2.
    size_t start = end - 1;
    while (start > begin && end - start < 3 && (bytes[start] & 0xC0) == 0x80) --start;
    size_t length = end - start;
    // The lead must announce exactly the length found. The last three bytes of a four-byte
    // character begin with a continuation byte, which counts as 4 and not 3, so trimming stops
    // there.
    if (utf8Length(bytes[start]) != length || length > 3 || !isSpace(utf8At(bytes + start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Looks through nested arrays and objects and stops at the first function or regex.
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
      // Containers are rebuilt at every level instead of being changed in place, since the value
      // may be shared with the caller.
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

}  // namespace

std::string queryErrorText(const JsonataException& error, size_t expressionLength) {
  // Position and length count the same units, so for an expression of 12 an error at 12 or beyond
  // is at the end.
  const bool atEnd = error.position() >= int64_t(expressionLength);
  if (error.code() == "S0201" && error.token() && error.token()->empty()) return "Unexpected end of expression";
  const std::string& message = error.message();
  // "Expected ']', found 'eof'" becomes "Expected ']' before end of expression". The position is
  // tested too, so a message with this ending from the middle of an expression stays as it is.
  const size_t found = message.rfind(", found 'eof'");
  if (error.code() == "S0202" && atEnd && found != std::string::npos) {
    return message.substr(0, found) + " before end of expression";
  }
  return message;
}

std::string searchWarning(StringView expression, std::string_view kind, std::string_view text) {
  std::string warning = "searchText ";
  appendUtf8(warning, expression);
  warning.append(" , got ").append(kind).append(" ").append(text);
  return warning;
}

std::string_view trimText(std::string_view text) { return trimView(text); }
StringView trimText(StringView text) { return trimView(text); }

Value isJson(std::string_view text) {
  if (text.empty()) return Value();
  try {
    Value v = parseJson(text);
    // The text null parses, but counts as no value like a failed parse.
    return v.isNull() ? Value() : v;
  } catch (...) {
    return Value();
  }
}

std::optional<JsonProblem> findJsonProblem(std::string_view text) {
  const std::string_view trimmed = trimText(text);
  if (trimmed.empty()) return std::nullopt;
  try {
    parseJson(trimmed);
    return std::nullopt;
  } catch (const JsonError& e) {
    JsonProblem problem;
    problem.offset = size_t(trimmed.data() - text.data()) + e.offset;
    // The reader's text is "<what> at line L, column C (byte offset O)";
    // the place is counted again over the untrimmed text, in characters.
    const std::string what = e.what();
    const size_t at = what.rfind(" at line ");
    problem.message = at == std::string::npos ? what : what.substr(0, at);
    for (size_t i = 0; i < problem.offset && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++problem.line;
        problem.lineOffset = i + 1;
      }
    }
    problem.column = 1;
    for (size_t i = problem.lineOffset; i < problem.offset && i < text.size(); ++i) {
      // Only bytes that begin a character count, so "é" moves the column by one although it takes
      // two bytes.
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++problem.column;
    }
    return problem;
  } catch (...) {
    // A failure that is not about the syntax has no place to point to and gives no problem.
    return std::nullopt;
  }
}

std::string jsonProblemText(const JsonProblem& problem) {
  return "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column) + ": " +
         problem.message;
}

SearchOutcome searchJsonata(StringView expression, const Value& data,
                            const EvaluationLimits& limits) {
  SearchOutcome outcome;
  if (data.isUndefined() || data.isNull()) return outcome;
  if (trimText(expression) == u"*") return outcome;
  try {
    // Parsing the expression and evaluating it both happen inside the call, and an exception from
    // either reaches the handlers below.
    Value result = runWithEvaluationStack([&] {
      Jsonata query(expression, limits);
      return query.evaluate(data, limits);
    });
    debugLog("Utils", "search " + toUtf8(expression));
    // A null result leaves outcome.result Undefined, without a warning.
    if (!result.isNull()) outcome.result = std::move(result);
  } catch (const JsonataException& e) {
    // A cancelled run also surfaces as an engine exception. The flag decides, so once it is set
    // even a genuine error is reported as cancelled and without a warning.
    if (limits.cancel && limits.cancel->load()) {
      outcome.cancelled = true;
    } else {
      outcome.warning = searchWarning(expression, "exception", e.message());
      // Only engine errors fill in the position and the user's wording; the handlers below set
      // just the warning.
      outcome.errorPosition = e.position();
      outcome.errorText = queryErrorText(e, expression.size());
    }
  } catch (const PlainError& e) {
    outcome.warning = searchWarning(expression, "error", e.toString());
  } catch (const std::bad_alloc&) {
    outcome.warning = searchWarning(expression, "error", "out of memory");
  } catch (const std::exception& e) {
    outcome.warning = searchWarning(expression, "error", e.what());
  } catch (...) {
    outcome.warning = searchWarning(expression, "error", "unknown error");
  }
  return outcome;
}

Value toEncodable(const Value& value) {
  // Checking first costs one walk, but spares ordinary results a full copy of their tree.
  return needsEncoding(value) ? encode(value) : value;
}

std::string renderText(const Value& value, ActionButton action) {
  // Actions without a format have no table entry and give an empty string.
  const OutputFormat* format = outputFormat(action);
  return format ? format->text(value) : std::string();
}

std::string suggestedSaveName(ActionButton action) { return std::string(savedFormat(action).saveName); }

std::string saveMediaType(ActionButton action) { return std::string(savedFormat(action).mediaType); }

}  // namespace orvane
