#include "convert/xml_convert.h"

#include <sstream>

#include "orvane/json.h"
#include "orvane/text.h"

namespace orvane {
namespace {

bool isNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'.' || c == u'-';
}

bool isXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  return c != 0xFFFE && c != 0xFFFF;
}

// XML 1.0 cannot carry most control characters at all, not even as
// character references; they become U+FFFD so the document stays well formed.
std::string xmlText(StringView text) {
  String clean;
  clean.reserve(text.size());
  for (char16_t c : text) clean.push_back(isXmlChar(c) ? c : u'\uFFFD');
  return toUtf8(clean);
}

std::string scalarText(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Boolean:
      return value.asBoolean() ? "true" : "false";
    case ValueKind::Integer:
    case ValueKind::Real:
      return writeJson(value, JsonStyle::Compact);
    case ValueKind::String:
      return xmlText(value.asString());
    case ValueKind::Function:
    case ValueKind::Regex:
      return xmlText(value.asHeap()->toString());
    default:
      return {};
  }
}

}  // namespace

std::string xmlName(StringView key) {
  std::string name;
  name.reserve(key.size() + 1);
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t c = key[i];
    if (isNameChar(c)) {
      name.push_back(char(c));
      continue;
    }
    // One underscore per character: a surrogate pair is one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < key.size() && key[i + 1] >= 0xDC00 &&
        key[i + 1] <= 0xDFFF) {
      ++i;
    }
    name.push_back('_');
  }
  char first = name.empty() ? '\0' : name[0];
  bool startsWell = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
  return startsWell ? name : "_" + name;
}

void writeXmlValue(pugi::xml_node parent, const std::string& name, const Value& value) {
  switch (value.kind()) {
    case ValueKind::Object: {
      pugi::xml_node element = parent.append_child(name.c_str());
      for (const auto& member : value.asObject()) {
        writeXmlValue(element, xmlName(member.key.view()), member.value);
      }
      return;
    }
    case ValueKind::Array:
      for (const Value& item : value.asArray()) writeXmlValue(parent, name, item);
      return;
    case ValueKind::Null:
    case ValueKind::Undefined:
      parent.append_child(name.c_str());
      return;
    default: {
      pugi::xml_node element = parent.append_child(name.c_str());
      std::string text = scalarText(value);
      if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
      return;
    }
  }
}

void jsonToXml(const Value& value, pugi::xml_document& doc) {
  if (value.isObject() && value.asObject().size() == 1 && !value.asObject().at(0).value.isArray()) {
    const auto& member = value.asObject().at(0);
    writeXmlValue(doc, xmlName(member.key.view()), member.value);
  } else if (value.isArray()) {
    pugi::xml_node root = doc.append_child("root");
    for (const Value& item : value.asArray()) writeXmlValue(root, "item", item);
  } else {
    writeXmlValue(doc, "root", value);
  }
}

std::string jsonToXmlText(const Value& value) {
  pugi::xml_document doc;
  jsonToXml(value, doc);
  std::ostringstream out;
  out << kXmlDeclaration << '\n';
  doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string text = std::move(out).str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace orvane
