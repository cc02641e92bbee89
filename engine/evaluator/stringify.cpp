// Value texts for "&": plain text for scalars, compact JSON for structures.
#include "evaluator/errors.h"
#include "evaluator/evaluator.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// Room for the text of a number or a literal and the punctuation after it,
// counted against the memory budget before it is appended.
constexpr size_t kScalarTextUnits = 32;

// Widens each char to one UTF-16 unit without decoding, so the text must be pure ASCII, as number
// texts are.
void appendAscii(String& out, const std::string& text) { out.append(text.begin(), text.end()); }

// Adds no surrounding quotes, which are left to the caller: the three units a"b become the four
// units a\"b.
void appendEscaped(String& out, StringView text) {
  reserveItems(out, text.size() + 2);
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default: out += c;
    }
  }
}

}  // namespace

// Null and strings differ here from their form inside a structure: a top-level null gives empty
// text and a string stays bare, while [null, "a"] gives [null,"a"] with the quotes.
String Evaluator::toString(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null: return String();
    case ValueKind::String: return String(v.asString());
    case ValueKind::Array:
    case ValueKind::Object: return jsonEncode(v);
    default: {
      String out;
      appendJson(out, v);
      return out;
    }
  }
}

String Evaluator::jsonEncode(const Value& v) {
  String out;
  appendJson(out, v);
  return out;
}

// Appends to the caller's buffer, so the recursion builds a nested value in one string without
// joining partial texts.
void Evaluator::appendJson(String& out, const Value& v) {
  reserveItems(out, kScalarTextUnits);
  switch (v.kind()) {
    case ValueKind::Undefined:
    // An undefined array item still writes null, so the items after it keep their positions.
    case ValueKind::Null: out += u"null"; return;
    case ValueKind::Boolean: out += v.asBoolean() ? u"true" : u"false"; return;
    case ValueKind::Integer:
    case ValueKind::Real: appendAscii(out, numberText(v)); return;
    case ValueKind::String:
      out += u'"';
      appendEscaped(out, v.asString());
      out += u'"';
      return;
    case ValueKind::Array: {
      // Held until the closing bracket is written, so it spans the recursive calls for the items;
      // scalars do not recurse and take none.
      WalkDepthGuard depth;
      out += u'[';
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out += u',';
        first = false;
        appendJson(out, item);
      }
      out += u']';
      return;
    }
    case ValueKind::Object: {
      WalkDepthGuard depth;
      out += u'{';
      bool first = true;
      // Members come out in the object's own iteration order; nothing is sorted here.
      for (const Object::Member& m : v.asObject()) {
        if (!first) out += u',';
        first = false;
        out += u'"';
        appendEscaped(out, m.key.view());
        out += u"\":";
        appendJson(out, m.value);
      }
      out += u'}';
      return;
    }
    default: out += v.asHeap()->toString(); return;
  }
}

String Evaluator::escapeJsonString(StringView text) {
  String out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

}  // namespace orvane
