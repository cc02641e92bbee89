// orvane-cli's command line.
//
//   Options o = parseOptions({"-c", "-l", "Account.Order", "a.jsonl", "b.jsonl"});
//   o.command == Command::Query;  o.output == OutputFormat::Compact;
//   o.input == InputMode::Lines;  o.expression == "Account.Order";
//   o.files == {"a.jsonl", "b.jsonl"}
//
// Commands: a query (the default), --ast EXPRESSION, --format
// pretty|compact|xml [FILE], --help and --version. A wrong command line
// throws UsageError, which the tool reports with exit status 64.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::cli {

enum class Command { Query, Ast, Format, Help, Version };
enum class OutputFormat { Pretty, Compact, Xml };
// How the input is taken: one document, each value of a stream on its own
// (--lines), or all values of a stream as one array (--slurp).
enum class InputMode { Document, Lines, Slurp };
enum class ColourChoice { Auto, Always, Never };

// A variable given on the command line: --arg NAME TEXT or --argjson NAME JSON.
struct Variable {
  std::string name;  // without the "$"
  std::string text;  // the string itself, or the JSON text
  bool json = false;
};

struct Options {
  Command command = Command::Query;
  OutputFormat output = OutputFormat::Pretty;
  InputMode input = InputMode::Document;
  std::string expression;                    // the query, or the --ast expression (UTF-8)
  std::optional<std::string> expressionFile; // -f: the query is read from this file
  std::vector<std::string> files;            // inputs in order; none or "-" is standard input
  bool nullInput = false;                    // -n: no input document
  bool time = false;                         // --time: timings on standard error
  bool raw = false;                          // -r: strings as their text, arrays one item a line
  bool join = false;                         // -j: -r without line breaks between results
  bool exitStatus = false;                   // -e: the status also reports the result
  ColourChoice colour = ColourChoice::Auto;
  std::vector<Variable> variables;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<size_t> maxMemory;           // --max-memory: the evaluation's budget in bytes
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program name.
Options parseOptions(const std::vector<std::string>& args);

// Whether name is a variable name of the language: name characters only
// (ASCII letters, digits, "_" and any character beyond ASCII), at least one.
bool isVariableName(const std::string& name);

// The --help text.
const char* helpText();

}  // namespace orvane::cli
