// The viewer's working logic without any UI: deciding whether text is JSON,
// running a query the way the output pane does, rendering a value for the
// selected output format and the names that saving suggests. The CLI uses
// the same functions for --format xml and --xml.
//
//   Value data = isJson(text);                       // Undefined when not JSON
//   SearchOutcome out = searchJsonata(u"Account.Order", data);
//   if (out.warning) showWarning(*out.warning);
//   std::string shown = renderText(out.result, ActionButton::beautify);
//   suggestedSaveName(ActionButton::xml) == "formatter.xml"
//
// "No value" is Undefined throughout: isJson gives it for text that is not
// JSON (the text null included), searchJsonata for a query without a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/app_enums.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/value.h"

namespace orvane {

inline constexpr std::string_view kInvalidJsonText = "Invalid Json Text";
inline constexpr std::string_view kEmptyData = "Empty Data";

// The decoded value of `text`, or Undefined for empty text, text that does
// not parse, and the text null. Never throws.
Value isJson(std::string_view text);

// Where a text stops being JSON, as the reader found it.
struct JsonProblem {
  size_t line = 1;        // from 1
  size_t column = 1;      // from 1, in characters
  size_t offset = 0;      // bytes from the start of the whole text
  size_t lineOffset = 0;  // bytes from the start of the whole text to the line's
  std::string message;    // "Expected ',' or ']'"
};

// The reader's complaint about `text` (trimmed as isJson trims it), or
// nothing when it is JSON, empty or white space, or the text null.
std::optional<JsonProblem> findJsonProblem(std::string_view text);

// "line 3, column 14: Expected ',' or ']'".
std::string jsonProblemText(const JsonProblem& problem);

// Leading and trailing white space removed: ASCII white space, Unicode
// space separators, U+0085, U+2028, U+2029 and the byte order mark.
std::string_view trimText(std::string_view text);
StringView trimText(StringView text);

struct SearchOutcome {
  Value result;                          // Undefined: no result (also JSON null)
  std::optional<std::string> warning;    // shown as a warning notice
  std::optional<int64_t> errorPosition;  // of an engine error, in the expression
  std::string errorText;                 // the engine error in a user's words (queryErrorText)
  bool cancelled = false;                // stopped through limits.cancel
};

// Runs `expression` over `data`. Values are immutable once shared, so the
// engine cannot change the caller's value and no copy is made. Undefined data or the
// expression "*" give no result without running anything. Engine errors
// become the warning "searchText <expr> , got exception <message>", other
// failures "searchText <expr> , got error <text>". Never throws.
SearchOutcome searchJsonata(StringView expression, const Value& data,
                            const EvaluationLimits& limits = {});

// An engine error as the query field shows it: its message, except that an
// error at the end of the expression names the end ("Unexpected end of
// expression", "Expected ']' before end of expression") rather than an
// empty token or 'eof'.
std::string queryErrorText(const JsonataException& error, size_t expressionLength);

// The warning "searchText <expr> , got <kind> <text>" of a failed query.
std::string searchWarning(StringView expression, std::string_view kind, std::string_view text);

// The text for a selected format: beautify is tab-indented JSON, compact is
// JSON without white space, xml is the XML document with its declaration.
// Values that JSON cannot hold (function values, regexes) are written as
// strings holding their text form. none and empty give "".
std::string renderText(const Value& value, ActionButton action);

// `value` with every function value and regex replaced by a string of its
// text form; the same instance when there is none.
Value toEncodable(const Value& value);

// The file name the save dialog suggests and the media type of the file.
std::string suggestedSaveName(ActionButton action);
std::string saveMediaType(ActionButton action);

}  // namespace orvane
