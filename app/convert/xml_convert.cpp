#include "convert/xml_convert.h"

#include <new>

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

// pugixml reports an allocation that fails by an empty node or a false
// result, never by an exception: each is checked, so a document that cannot
// be built whole is an error rather than a shorter document.
pugi::xml_node appendElement(pugi::xml_node parent, const std::string& name) {
  pugi::xml_node element = parent.append_child(name.c_str());
  if (!element) throw std::bad_alloc();
  return element;
}

void appendText(pugi::xml_node element, const std::string& text) {
  pugi::xml_node node = element.append_child(pugi::node_pcdata);
  if (!node || !node.set_value(text.c_str())) throw std::bad_alloc();
}

// Collects the saved document. A carriage return can only come from a text
// (names have none) and is written as a character reference, since a raw one
// reads back as a line feed. Appending throws when memory runs out, which a
// string stream would swallow.
class TextWriter : public pugi::xml_writer {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    std::string_view chunk(static_cast<const char*>(data), size);
    for (size_t cr; (cr = chunk.find('\r')) != std::string_view::npos; chunk.remove_prefix(cr + 1))
      out_.append(chunk.substr(0, cr)).append("&#13;");
    out_.append(chunk);
  }

 private:
  std::string& out_;
};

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
      pugi::xml_node element = appendElement(parent, name);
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
      appendElement(parent, name);
      return;
    default: {
      pugi::xml_node element = appendElement(parent, name);
      std::string text = scalarText(value);
      if (!text.empty()) appendText(element, text);
      return;
    }
  }
}

void jsonToXml(const Value& value, pugi::xml_document& doc) {
  if (value.isObject() && value.asObject().size() == 1 && !value.asObject().at(0).value.isArray()) {
    const auto& member = value.asObject().at(0);
    writeXmlValue(doc, xmlName(member.key.view()), member.value);
  } else if (value.isArray()) {
    pugi::xml_node root = appendElement(doc, "root");
    for (const Value& item : value.asArray()) writeXmlValue(root, "item", item);
  } else {
    writeXmlValue(doc, "root", value);
  }
}

std::string jsonToXmlText(const Value& value) {
  pugi::xml_document doc;
  jsonToXml(value, doc);
  std::string text(kXmlDeclaration);
  text.push_back('\n');
  TextWriter writer(text);
  doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace orvane
