// What orvane-cli does for each command, and its exit statuses.
//
//   int status = run(parseOptions(args));   // writes to stdout and stderr
//
// Results go to standard output; errors go to standard error, each as the
// status below says.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "options.h"
#include "orvane/value.h"

namespace orvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitQueryError = 1;  // JsonataException or an error without a code
inline constexpr int kExitBadJson = 2;     // the input document is not JSON
inline constexpr int kExitNoValue = 3;     // -e: the result is false, null or nothing
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoInput = 66;    // FILE cannot be read
inline constexpr int kExitSoftware = 70;   // anything unexpected (out of memory, ...)
inline constexpr int kExitOutput = 74;     // standard output cannot be written (also a closed pipe)

int run(const Options& options);

// Reports a failure on standard error as its exit status says (a query
// error with the expression and a caret under its position) and returns
// that status.
// Without an expression a query error is its line alone (as --ast prints it).
int reportFailure(const std::exception_ptr& failure,
                  std::optional<StringView> expression = std::nullopt);

// The expression, with a line holding a caret under the character at
// `position` (UTF-16 units) after the line that holds it; without a caret
// when the position is negative. Control characters are escaped (see
// oneLine). The caret line is padded by the columns a terminal gives each
// character before the position (see terminalColumns).
// Ends with a line feed.
std::string markedExpression(StringView expression, int64_t position);

// How many columns a terminal gives code point c: 0 for controls and
// combining marks, 2 for East Asian wide characters and emoji, 1 otherwise.
int terminalColumns(char32_t c);

// An error's text form made to fit one line: a line feed, carriage return or
// other control character (C0 but tab, DEL and C1) in a message or token is
// written as \n, \r or \u00XX. The expression echoed under an error shows
// its control characters the same way.
std::string oneLine(std::string text);

// Whether c is a C0 or C1 control character or DEL; its escape as above.
bool isControl(char32_t c);
std::string escapedControl(char32_t c);

}  // namespace orvane::cli
