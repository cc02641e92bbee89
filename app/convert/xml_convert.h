// JSON values to XML.
//
//   jsonToXmlText(value) == "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>...</root>"
//   xmlName(u"first name") == "first_name";  xmlName(u"1x") == "_1x"
//
// The document has one root element: an object with exactly one member whose
// value is not an array becomes an element named after the key; an array
// becomes "root" holding one "item" per element; anything else is written
// under the name "root". Arrays have no element of their own: their elements
// repeat the enclosing name, so nested arrays flatten. null is an empty
// element; other scalars are text. Elements are indented by two spaces. A
// carriage return in a text is written as "&#13;" (a raw one would read back
// as a line feed). Running out of memory while the document is built or
// written throws std::bad_alloc; a shorter document is never returned.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "orvane/value.h"

namespace orvane {

inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// The declaration, a line feed and the pretty document (no trailing line feed).
std::string jsonToXmlText(const Value& value);

// Builds the document's root element into `doc`.
void jsonToXml(const Value& value, pugi::xml_document& doc);

// Appends `value` under `name` to `parent` (see the rules above).
void writeXmlValue(pugi::xml_node parent, const std::string& name, const Value& value);

// An element name for a key: characters outside [A-Za-z0-9_.-] become "_",
// and a name that would not start with a letter or "_" gets "_" in front.
std::string xmlName(StringView key);

}  // namespace orvane
