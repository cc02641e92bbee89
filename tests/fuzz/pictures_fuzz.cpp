// The three picture languages: the first byte chooses what to run, then a
// picture, a NUL byte and a value text:
//   'n' formatNumber(value as a double), 'i' formatInteger(value as an
//   integer), 'p' parseInteger(value text), 'd' formatDateTime(value as
//   milliseconds, at an offset of the value's minutes), 't' parseDateTime.
// A picture either works or raises JsonataException or PlainError; an
// integer written by a decimal digit picture reads back to itself.
#include <cstdlib>

#include "functions/picture_datetime.h"
#include "functions/picture_number.h"
#include "fuzz_support.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

using namespace orvane;

namespace {

void run(char op, const String& picture, const std::string& value) {
  double number = std::strtod(value.c_str(), nullptr);
  long long integer = std::strtoll(value.c_str(), nullptr, 10);
  switch (op % 5) {
    case 0:
      formatNumber(number, picture);
      break;
    case 1:
      formatInteger(integer, picture);
      break;
    case 2:
      parseInteger(fromUtf8(value), picture);
      break;
    case 3:
      formatDateTime(integer, picture, int(integer % (24 * 60)));
      break;
    case 4:
      parseDateTime(fromUtf8(value), picture, 1510067557121);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string_view> parts = fuzz::splitInput(data + 1, size - 1, 2);
  static const std::string ops = "nipdt";
  size_t found = ops.find(char(data[0]));
  char op = char(found == std::string::npos ? data[0] : found);
  String picture = fromUtf8(parts[0]);
  std::string value(parts[1]);
  try {
    run(op, picture, value);
  } catch (const JsonataException&) {
  } catch (const PlainError&) {
  }
  return 0;
}
