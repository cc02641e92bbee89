/*
 * Spells each enumerator as the fixed string Type.name, through one overload per enumeration.
 */
#include "convert/app_enums.h"

namespace orvane {

std::string enumText(ActionButton value) {
  switch (value) {
    case ActionButton::none: return "ActionButton.none";
    case ActionButton::beautify: return "ActionButton.beautify";
    case ActionButton::compact: return "ActionButton.compact";
    case ActionButton::xml: return "ActionButton.xml";
    case ActionButton::empty: return "ActionButton.empty";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it reads as
  // none.
  return "ActionButton.none";
}

std::string enumText(ViewMode value) {
  return value == ViewMode::tree ? "ViewMode.tree" : "ViewMode.code";
}

std::string enumText(SearchOption) { return "SearchOption.JSONata"; }

}  // namespace orvane
