/*
 * Holds a constant table with one row per output format and finds rows in it by action or by name.
 * Lookups hand out pointers and references into the table itself, so they stay valid for the whole
 * run and the caller never frees them.
 */
#include "convert/output_format.h"

#include "convert/actions.h"
#include "convert/xml_convert.h"

namespace orvane {
namespace {

std::string prettyJson(const Value& value) { return writeJson(toEncodable(value), JsonStyle::Pretty); }
std::string compactJson(const Value& value) { return writeJson(toEncodable(value), JsonStyle::Compact); }

// Beautify indents with one tab per level; XML with two spaces, and a
// container opens and closes on lines of its own (<key>...</key>).
const OutputFormat kFormats[] = {
    {ActionButton::beautify, "beautify", "beautify", "Beautify", "Pretty JSON, indented with tabs", "---Beautify",
     true, "json", "formatter.json", "application/json", "JSON (*.json)", JsonStyle::Pretty, 1, 1, prettyJson},
    {ActionButton::compact, "compact", "compact", "Compact", "JSON without white space", "---Compact", false,
     "json", "formatter.json", "application/json", "JSON (*.json)", JsonStyle::Compact, 0, 1, compactJson},
    {ActionButton::xml, "xml", "toXml", "To XML", "Convert to XML", "---To XML", false, "xml", "formatter.xml",
     "application/xml", "XML (*.xml)", std::nullopt, 4, 2, jsonToXmlText},
};

}  // namespace

std::span<const OutputFormat> outputFormats() { return kFormats; }

const OutputFormat* outputFormat(ActionButton action) {
  for (const OutputFormat& f : kFormats) {
    if (f.action == action) return &f;
  }
  // none and empty have no row, so they end here and callers must check for null.
  return nullptr;
}

const OutputFormat* outputFormatNamed(std::string_view name) {
  for (const OutputFormat& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const OutputFormat& savedFormat(ActionButton action) {
  const OutputFormat* f = outputFormat(action);
  // Row 0 must stay beautify: none and empty fall back to it, so saving with no format selected
  // suggests formatter.json.
  return f ? *f : kFormats[0];
}

}  // namespace orvane
