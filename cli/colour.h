// Terminal colours for JSON text, by the roles the viewer's highlighting
// gives (the "key", "string", "number" and "constant" scopes of its themes):
// keys magenta, strings green, numbers yellow, true/false/null bold blue;
// punctuation and white space stay plain.
//
//   std::string shown = colourJson(R"({"a": [1, true]})");
//
// The text must be JSON as the writer makes it; escape sequences only go
// around tokens, so removing them gives the text back unchanged.
#pragma once

#include <string>
#include <string_view>

#include "options.h"

namespace orvane::cli {

std::string colourJson(std::string_view json);

// Whether results written to standard output get colours: -C and -M decide,
// else a terminal does unless NO_COLOR is set (and not empty).
bool wantsColour(ColourChoice choice);

}  // namespace orvane::cli
