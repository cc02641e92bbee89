// The viewer's enumerations and their text forms (as used in log lines).
//
//   ActionButton a = ActionButton::xml;
//   enumText(a) == "ActionButton.xml"
//   isFormat(ActionButton::none) == false   // none and empty select no format
#pragma once

#include <string>

namespace orvane {

// The output format chosen by the toolbar. No operation ever selects empty.
enum class ActionButton { none, beautify, compact, xml, empty };

// How the output pane shows its value.
enum class ViewMode { code, tree };

// Query languages offered by the output pane's query bar.
enum class SearchOption { JSONata };

std::string enumText(ActionButton value);
std::string enumText(ViewMode value);
std::string enumText(SearchOption value);

inline bool isFormat(ActionButton a) {
  return a == ActionButton::beautify || a == ActionButton::compact || a == ActionButton::xml;
}

}  // namespace orvane
