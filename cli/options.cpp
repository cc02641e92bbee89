#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvane::cli {

namespace {

OutputFormat formatNamed(const std::string& name) {
  if (name == "pretty") return OutputFormat::Pretty;
  if (name == "compact") return OutputFormat::Compact;
  if (name == "xml") return OutputFormat::Xml;
  throw UsageError("--format takes pretty, compact or xml, not '" + name + "'");
}

// Longer limits are held at this one (about 31 years): the engine adds the
// limit to the clock in nanoseconds, which a larger value would overflow,
// turning "wait very long" into "stop at once".
constexpr long long kLongestTimeoutMs = 1'000'000'000'000;

std::chrono::milliseconds millisecondsIn(const std::string& text) {
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  long long ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (digits && ec == std::errc::result_out_of_range) ms = kLongestTimeoutMs;
  else if (!digits || ec != std::errc() || end != text.data() + text.size() || ms <= 0)
    throw UsageError("--timeout takes a positive number of milliseconds, not '" + text + "'");
  return std::chrono::milliseconds(std::min(ms, kLongestTimeoutMs));
}

// Reads the option at args[i] (advancing i past its value); false when
// args[i] is not an option.
class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& args, Options& o) : args_(args), o_(o) {}
  bool read(size_t& i);
  // Whether an option that only queries take was given.
  bool sawQueryOption() const { return queryOption_; }

 private:
  // The value of an option: "--name=value" or the next argument.
  std::string value(size_t& i, const std::string& name, const std::string& arg) {
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    if (i + 1 >= args_.size()) throw UsageError(name + " needs a value");
    return args_[++i];
  }
  static bool is(const std::string& arg, const std::string& name) {
    return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                           arg[name.size()] == '=');
  }
  void setOutput(OutputFormat f, const std::string& arg) {
    if (outputSet_ && o_.output != f) throw UsageError(arg + " contradicts an earlier output option");
    o_.output = f;
    outputSet_ = true;
  }

  const std::vector<std::string>& args_;
  Options& o_;
  bool outputSet_ = false;
  bool queryOption_ = false;
};

bool OptionReader::read(size_t& i) {
  const std::string& arg = args_[i];
  if (arg == "-h" || arg == "--help") {
    o_.command = Command::Help;
  } else if (arg == "-n" || arg == "--null-input") {
    o_.nullInput = queryOption_ = true;
  } else if (arg == "-c" || arg == "--compact") {
    setOutput(OutputFormat::Compact, arg);
    queryOption_ = true;
  } else if (arg == "--xml") {
    setOutput(OutputFormat::Xml, arg);
    queryOption_ = true;
  } else if (arg == "--time") {
    o_.time = true;
  } else if (is(arg, "--timeout")) {
    o_.timeout = millisecondsIn(value(i, "--timeout", arg));
    queryOption_ = true;
  } else if (is(arg, "--ast")) {
    if (o_.command == Command::Format) throw UsageError("--ast and --format do not go together");
    o_.command = Command::Ast;
    o_.expression = value(i, "--ast", arg);
  } else if (is(arg, "--format")) {
    if (o_.command == Command::Ast) throw UsageError("--ast and --format do not go together");
    o_.command = Command::Format;
    setOutput(formatNamed(value(i, "--format", arg)), arg);
  } else {
    return false;
  }
  return true;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  OptionReader reader(args, o);
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (!reader.read(i)) {
      // "-1" or "-$x" is no option name: most likely an expression.
      bool looksLikeExpression = arg.size() > 1 && !std::isalpha(static_cast<unsigned char>(arg[1])) &&
                                 arg[1] != '-';
      throw UsageError("unknown option '" + arg + "'" +
                       (looksLikeExpression ? " (put -- before an EXPRESSION that starts with \"-\")" : ""));
    }
  }
  if (o.command == Command::Help) return o;
  if (o.command != Command::Query && reader.sawQueryOption())
    throw UsageError("-n, -c, --xml and --timeout apply to queries only");
  switch (o.command) {
    case Command::Ast:
      if (!operands.empty()) throw UsageError("--ast takes only the expression");
      break;
    case Command::Format:
      if (operands.size() > 1) throw UsageError("--format takes at most one FILE");
      if (!operands.empty()) o.file = operands[0];
      break;
    default:
      if (operands.empty()) throw UsageError("no EXPRESSION given");
      if (operands.size() > 2) throw UsageError("too many arguments: EXPRESSION [FILE] expected");
      if (o.nullInput && operands.size() == 2) throw UsageError("-n reads no FILE");
      o.expression = operands[0];
      if (operands.size() == 2) o.file = operands[1];
      break;
  }
  return o;
}

const char* helpText() {
  return R"help(Usage: orvane-cli [OPTIONS] EXPRESSION [FILE]
       orvane-cli --ast EXPRESSION
       orvane-cli --format pretty|compact|xml [FILE]

Runs the JSONata EXPRESSION over the JSON document in FILE (standard input
when FILE is absent or "-") and writes the result, pretty-printed JSON by
default. A query without a result writes null. Functions and regular
expressions in a result are written as strings of their text, such as
"function($x)" or "/ab/i".

Options:
  -n, --null-input   run the expression without an input document (its
                     input is undefined; standard input is not read)
  -c, --compact      write the result as JSON without white space
      --xml          write the result as an XML document
      --time         print to standard error how long reading the input,
                     parsing the expression, evaluating it and writing the
                     result took (for --ast: parsing and writing; for
                     --format: reading and writing)
      --timeout MS   stop an evaluation that takes longer than MS
                     milliseconds (error U1001)
      --ast EXPRESSION
                     print the syntax tree of EXPRESSION, one node per line,
                     indented two spaces per level, children in field order
      --format pretty|compact|xml
                     read the JSON document and write it again: indented by
                     one tab per level, without white space, or as XML
  -h, --help         print this help
      --             end of options (for an EXPRESSION that starts with "-")

Options may stand before or after EXPRESSION and FILE; an option's value is
the next argument or follows "=" (--timeout=500).

Exit status:
  0   success
  1   the expression does not parse or its evaluation fails; the error is
      printed on one line (line breaks in it written as \n), then the
      expression with a caret under the error's position (--ast prints the
      error line alone); an error without a code, such as one raised by
      $error(), prints its text alone
  2   the input is not valid JSON; the error says what and where (line,
      column and byte offset)
  64  the command line is wrong
  66  FILE cannot be read
  70  an internal failure, such as running out of memory
  74  the output cannot be written (no message when the reader of a pipe
      has gone, as under "| head")
)help";
}

}  // namespace orvane::cli
