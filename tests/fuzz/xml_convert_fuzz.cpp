// The JSON-to-XML conversion: every document that reads converts to text
// that pugixml reads as a well-formed document with one root element.
#include <pugixml.hpp>

#include "convert/xml_convert.h"
#include "fuzz_support.h"
#include "orvane/json.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value doc;
  try {
    doc = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const JsonError&) {
    return 0;
  }
  std::string xml = jsonToXmlText(doc);
  pugi::xml_document parsed;
  pugi::xml_parse_result result = parsed.load_buffer(xml.data(), xml.size());
  if (!result)
    fuzz::fuzzFailure(std::string("XML output is not well-formed: ") + result.description() + " at " +
                      std::to_string(result.offset) + "\n" + xml);
  if (!parsed.document_element()) fuzz::fuzzFailure("XML output has no root element\n" + xml);
  return 0;
}
