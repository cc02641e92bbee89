// orvane-cli's command line.
//
//   Options o = parseOptions({"-c", "Account.Order", "orders.json"});
//   o.command == Command::Query;  o.output == OutputFormat::Compact;
//   o.expression == "Account.Order";  *o.file == "orders.json"
//
// Three commands: a query (the default), --ast EXPRESSION and
// --format pretty|compact|xml [FILE]. A wrong command line throws
// UsageError, which the tool reports with exit status 64.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::cli {

enum class Command { Query, Ast, Format, Help };
enum class OutputFormat { Pretty, Compact, Xml };

struct Options {
  Command command = Command::Query;
  OutputFormat output = OutputFormat::Pretty;
  std::string expression;            // the query, or the --ast expression (UTF-8)
  std::optional<std::string> file;   // input file; absent or "-" is standard input
  bool nullInput = false;            // -n: no input document
  bool time = false;                 // --time: timings on standard error
  std::optional<std::chrono::milliseconds> timeout;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program name.
Options parseOptions(const std::vector<std::string>& args);

// The --help text.
const char* helpText();

}  // namespace orvane::cli
