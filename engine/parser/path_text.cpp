// Writing keys and paths as expressions that evaluate back to their node.
#include "orvane/path_text.h"

#include <string>

#include "parser/tokenizer.h"

namespace orvane {

namespace {

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Characters that a copied path should not hold raw: controls, line and
// paragraph separators, and surrogates that are not part of a pair.
bool needsEscape(StringView key, size_t i) {
  char16_t c = key[i];
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  if (c >= 0xD800 && c <= 0xDBFF)
    return !(i + 1 < key.size() && key[i + 1] >= 0xDC00 && key[i + 1] <= 0xDFFF);
  if (c >= 0xDC00 && c <= 0xDFFF) return !(i > 0 && key[i - 1] >= 0xD800 && key[i - 1] <= 0xDBFF);
  return false;
}

// Non-ASCII characters that look like blanks or are invisible get backticks,
// so that a bare name never hides what it holds.
bool looksBlank(char16_t c) {
  return c == 0xA0 || c == 0xAD || (c >= 0x2000 && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

void appendHex(String& out, char16_t c) {
  static const char16_t digits[] = u"0123456789abcdef";
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 0xF]);
}

// A double-quoted string literal that the tokenizer reads back as `text`.
String stringLiteral(StringView text) {
  String out = u"\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (needsEscape(text, i)) appendHex(out, c);
        else out.push_back(c);
    }
  }
  return out + u"\"";
}

}  // namespace

String jsonataPathStep(StringView key) {
  bool escape = false, blank = false;
  for (size_t i = 0; i < key.size(); ++i) {
    escape = escape || key[i] == u'`' || needsEscape(key, i);
    blank = blank || looksBlank(key[i]) || isSurrogate(key[i]);
  }
  // In a step, "$" is the item the step is applied to.
  if (escape)
    return u"($values($sift($, function($v, $k){ $k = " + stringLiteral(key) + u" }))[0])";
  if (!blank && isBareName(key)) return String(key);
  return u"`" + String(key) + u"`";
}

String jsonataPath(std::span<const PathElement> path) {
  String out;
  for (const PathElement& e : path) {
    if (e.isIndex()) {
      if (out.empty()) out = u"$";
      std::string digits = std::to_string(e.position);
      out += u"[" + String(digits.begin(), digits.end()) + u"]";
    } else {
      if (!out.empty()) out += u".";
      out += jsonataPathStep(e.name);
    }
  }
  return out.empty() ? String(u"$") : out;
}

}  // namespace orvane
