// The viewer's output formats, one descriptor each: how a value is written
// in it, how large its text may grow, how it is highlighted, its toolbar
// button and how it is saved. The toolbar, the output pane, the renders and
// the save all read the descriptor; a new format is one more entry in the
// table of output_format.cpp.
//
//   const OutputFormat* f = outputFormat(ActionButton::xml);
//   f->text(value);          // "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n..."
//   f->saveName == "formatter.xml"
//   for (const OutputFormat& f : outputFormats()) addButton(f.buttonName, f.label);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/app_enums.h"
#include "orvane/json.h"
#include "orvane/value.h"

namespace orvane {

struct OutputFormat {
  ActionButton action;
  std::string_view name;        // as options name it: "beautify", "compact", "xml"
  std::string_view buttonName;  // the toolbar button's object name
  std::string_view label;       // the button's text
  std::string_view tip;
  std::string_view logText;     // logged by the toolbar action
  // The toolbar action also sets the measurement's progress back to 0 when
  // it is part way.
  bool resetsProgress;
  std::string_view grammar;     // of the highlighter: "json", "xml"
  std::string_view saveName;    // suggested by the save dialog
  std::string_view mediaType;
  std::string_view fileFilter;  // of the save dialog
  // JSON formats are written by the JSON writer in this style (the viewer
  // writes a large value in slices); others through text().
  std::optional<JsonStyle> jsonStyle;
  // For judging the size of the text before writing it: bytes of
  // indentation per nesting level, and how often a key is written.
  size_t indentPerLevel;
  size_t keyTimes;
  // The whole text of `value` in this format.
  std::string (*text)(const Value& value);
};

// The formats in toolbar order.
std::span<const OutputFormat> outputFormats();
// The format `action` selects; null for none and empty.
const OutputFormat* outputFormat(ActionButton action);
// The format of that name; null when there is none.
const OutputFormat* outputFormatNamed(std::string_view name);
// The format that saving uses for `action`: its own, or JSON's (beautify)
// when no format is selected.
const OutputFormat& savedFormat(ActionButton action);

}  // namespace orvane
