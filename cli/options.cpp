/*
 * Turns the argument list into an Options value or throws UsageError, which main reports as the
 * usage status. parseOptions walks the arguments once: OptionReader writes each option into the
 * shared Options and moves the index past values it consumes, while everything else is collected
 * as operands. Clashes between two options that set the same field are caught as they are read.
 * Rules that depend on the command or on the operands wait until the loop has ended, because
 * options may stand in any order. The reader therefore remembers whether query-only options were
 * seen, and takeQueryOperands splits the operands into expression and files last.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "orvane/json.h"

namespace orvane::cli {

namespace {

// Matches the exact lower-case names only, so "XML" is refused like any unknown word.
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

// Accepts decimal digits only and returns 1 to kLongestTimeoutMs: "500" gives 500 ms, while "",
// "0", "-5" and "5s" throw.
std::chrono::milliseconds millisecondsIn(const std::string& text) {
  // Checked apart from from_chars, which also reads a minus sign: without this, a hugely negative
  // number would report out of range too and be taken for the longest limit.
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  long long ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // A run of digits too long for long long is still a valid request for a long wait, so
  // "99999999999999999999" becomes the cap instead of an error.
  if (digits && ec == std::errc::result_out_of_range) ms = kLongestTimeoutMs;
  else if (!digits || ec != std::errc() || end != text.data() + text.size() || ms <= 0)
    throw UsageError("--timeout takes a positive number of milliseconds, not '" + text + "'");
  // Catches values that fit in long long but pass the cap: 2000000000000 comes back as
  // 1000000000000, which is 10^18 ns and still within a signed 64-bit count.
  return std::chrono::milliseconds(std::min(ms, kLongestTimeoutMs));
}

// A size in bytes, with K, M or G (either case) after it for KiB, MiB or
// GiB; a size beyond what the machine can count is as good as no limit.
size_t bytesIn(const std::string& text) {
  // Splits the text at its first non-digit: "512M" gives digits = 3 and suffix "M". All digits
  // leaves an empty suffix, and a leading sign or letter gives digits = 0, which is refused below.
  size_t digits = text.find_first_not_of("0123456789");
  if (digits == std::string::npos) digits = text.size();
  std::string suffix = text.substr(digits);
  // The shift is the power of two of the unit; -1 marks an unknown suffix. The whole rest must
  // match, so "MB" and ".5G" are refused.
  int shift = suffix.empty()                      ? 0
              : suffix == "K" || suffix == "k" ? 10
              : suffix == "M" || suffix == "m" ? 20
              : suffix == "G" || suffix == "g" ? 30
                                                  : -1;
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + digits, n);
  // On overflow from_chars leaves n at 0, so this flag must be looked at before n == 0 is taken to
  // mean that the user wrote zero.
  bool tooLarge = ec == std::errc::result_out_of_range;
  if (digits == 0 || shift < 0 || (!tooLarge && (ec != std::errc() || n == 0)))
    throw UsageError("--max-memory takes a positive number of bytes (K, M or G after it for "
                     "KiB, MiB or GiB), not '" + text + "'");
  // SIZE_MAX >> shift is the largest n whose shift loses no bits. With a 64-bit size_t and G that
  // is 17179869183; one more would shift to 2^64 and wrap to 0, so it becomes SIZE_MAX instead.
  if (tooLarge || n > (SIZE_MAX >> shift)) return SIZE_MAX;
  // "512M" ends here as 512 << 20 = 536870912.
  return size_t(n) << shift;
}

// Reads the option at args[i] (advancing i past its values); false when
// args[i] is not an option.
class OptionReader {
 public:
  // Keeps references to both arguments, which must outlive the reader. Options are written as they
  // are read, so after a UsageError the Options may be half filled.
  OptionReader(const std::vector<std::string>& args, Options& o) : args_(args), o_(o) {}
  // Leaves i on the last argument consumed, not after it; the caller's loop increment steps to the
  // next one.
  bool read(size_t& i);
  // Reads "-rc" as "-r" "-c": single-letter flags may be grouped.
  bool readGroup(const std::string& arg);
  // Whether an option that only queries take was given: the first of the
  // older ones, and the first of the stream and output ones.
  bool sawQueryOption() const { return queryOption_; }
  // The option as it was typed, for the error message; empty when none was given.
  const std::string& laterQueryOption() const { return laterQueryOption_; }

 private:
  bool readFlag(const std::string& arg);
  bool readValued(size_t& i, const std::string& arg);
  // The value of an option: "--name=value" or the next argument.
  std::string value(size_t& i, const std::string& name, const std::string& arg) {
    // For "--timeout=500" the name has 9 characters, so the value starts at index 10. "--timeout="
    // yields an empty value, left to the caller to judge.
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    if (i + 1 >= args_.size()) throw UsageError(name + " needs a value");
    // The next argument is taken whatever it looks like, even when it starts with "-", and i moves
    // onto it so that it is not read again as an option or operand.
    return args_[++i];
  }
  // --arg NAME TEXT and --argjson NAME JSON take two arguments.
  Variable variable(size_t& i, const std::string& name, bool json) {
    // Both arguments must exist before either is touched: with i = 2, indexes 3 and 4 are needed,
    // so the list must hold at least 5.
    if (i + 2 >= args_.size()) throw UsageError(name + " needs a NAME and a value");
    Variable v{args_[i + 1], args_[i + 2], json};
    i += 2;
    if (!isVariableName(v.name))
      throw UsageError(name + " " + v.name + ": not a variable name (letters, digits and _ only)");
    // The value stays in the Variable as text; parsing here only checks it, so that bad JSON fails
    // as a command line error.
    if (json) checkJson(name, v);
    return v;
  }
  static void checkJson(const std::string& option, const Variable& v) {
    try {
      parseJson(v.text);
    } catch (const JsonError& e) {
      // Rethrown as UsageError because that is the one exception main catches around parseOptions.
      throw UsageError(option + " " + v.name + ": the value is not JSON: " + e.what());
    }
  }
  // True for "--ast" and "--ast=1+2" but not "--astx": a longer argument matches only when "="
  // follows the name directly.
  static bool is(const std::string& arg, const std::string& name) {
    return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                           arg[name.size()] == '=');
  }
  // Repeating the same format is allowed; a different one throws. outputSet_ is needed because the
  // value in o_.output alone cannot tell a default from an explicit choice.
  void setOutput(OutputFormat f, const std::string& arg) {
    if (outputSet_ && o_.output != f) throw UsageError(arg + " contradicts an earlier output option");
    o_.output = f;
    outputSet_ = true;
  }
  // Auto doubles as "not chosen yet", so -C twice passes and -C with -M throws.
  void setColour(ColourChoice c, const std::string& arg) {
    if (o_.colour != ColourChoice::Auto && o_.colour != c)
      throw UsageError(arg + " contradicts an earlier colour option");
    o_.colour = c;
    laterQuery(arg);
  }
  // Document doubles as "not chosen yet", so --lines may be repeated but not combined with
  // --slurp.
  void setInput(InputMode mode, const std::string& arg) {
    if (o_.input != InputMode::Document && o_.input != mode)
      throw UsageError("--lines and --slurp do not go together");
    o_.input = mode;
    laterQuery(arg);
  }
  // Keeps the first such option only, so the error names the one that came first on the command
  // line.
  void laterQuery(const std::string& arg) {
    if (laterQueryOption_.empty()) laterQueryOption_ = arg;
  }

  const std::vector<std::string>& args_;
  Options& o_;
  bool outputSet_ = false;
  // Set by -n, -c, --xml and --timeout. It is set beside setOutput, not inside it, because
  // --format also goes through setOutput and is no query option.
  bool queryOption_ = false;
  std::string laterQueryOption_;
};

// Handles options without a value, each as a whole argument; returns false with nothing changed
// when the argument is none of them.
bool OptionReader::readFlag(const std::string& arg) {
  if (arg == "-h" || arg == "--help") {
    o_.command = Command::Help;
  } else if (arg == "--version") {
    o_.command = Command::Version;
  } else if (arg == "-n" || arg == "--null-input") {
    o_.nullInput = queryOption_ = true;
  } else if (arg == "-c" || arg == "--compact") {
    setOutput(OutputFormat::Compact, arg);
    queryOption_ = true;
  } else if (arg == "--xml") {
    setOutput(OutputFormat::Xml, arg);
    queryOption_ = true;
  } else if (arg == "--time") {
    // Not marked as a query option, so --time is also accepted with --ast and --format.
    o_.time = true;
  } else if (arg == "-l" || arg == "--lines") {
    setInput(InputMode::Lines, arg);
  } else if (arg == "-s" || arg == "--slurp") {
    setInput(InputMode::Slurp, arg);
  } else if (arg == "-r" || arg == "--raw-output") {
    o_.raw = true;
    laterQuery(arg);
  } else if (arg == "-j" || arg == "--join-output") {
    // Sets raw as well, so the later check of raw against XML covers -j too.
    o_.raw = o_.join = true;
    laterQuery(arg);
  } else if (arg == "-e" || arg == "--exit-status") {
    o_.exitStatus = true;
    laterQuery(arg);
  } else if (arg == "-C" || arg == "--color-output") {
    setColour(ColourChoice::Always, arg);
  } else if (arg == "-M" || arg == "--monochrome-output") {
    setColour(ColourChoice::Never, arg);
  } else {
    return false;
  }
  return true;
}

// Handles options with values. A false return leaves i where it was. Repeating --timeout or
// --max-memory replaces the earlier value, while --arg and --argjson add up in the order given.
bool OptionReader::readValued(size_t& i, const std::string& arg) {
  if (is(arg, "--timeout")) {
    o_.timeout = millisecondsIn(value(i, "--timeout", arg));
    queryOption_ = true;
  } else if (is(arg, "--max-memory")) {
    o_.maxMemory = bytesIn(value(i, "--max-memory", arg));
    // Compared for equality, not with is(): two values follow, so there is no "=" form.
    laterQuery(arg);
  } else if (arg == "--arg" || arg == "--argjson") {
    o_.variables.push_back(variable(i, arg, arg == "--argjson"));
    laterQuery(arg);
  } else if (arg == "-f" || is(arg, "--from-file")) {
    if (o_.expressionFile) throw UsageError(arg + " may be given once");
    o_.expressionFile = value(i, arg == "-f" ? "-f" : "--from-file", arg);
    laterQuery(arg);
  } else if (is(arg, "--ast")) {
    if (o_.command == Command::Format) throw UsageError("--ast and --format do not go together");
    o_.command = Command::Ast;
    // The expression is this option's own value, which is why parseOptions then refuses operands.
    o_.expression = value(i, "--ast", arg);
  } else if (is(arg, "--format")) {
    if (o_.command == Command::Ast) throw UsageError("--ast and --format do not go together");
    o_.command = Command::Format;
    // arg still names the option although value() may have moved i, since it refers to the element
    // and not to the index.
    setOutput(formatNamed(value(i, "--format", arg)), arg);
  } else {
    return false;
  }
  return true;
}

// Whole flags come first, then options with values, then groups; each step that fails leaves i
// alone, so the next one sees the same argument.
bool OptionReader::read(size_t& i) { return readFlag(args_[i]) || readValued(i, args_[i]) || readGroup(args_[i]); }

bool OptionReader::readGroup(const std::string& arg) {
  // The letters are the short flags readFlag knows, so its result can be ignored below; a new one
  // must be added in both places. -f is absent because it needs a value. All letters are checked
  // before any is applied, so "-lx" changes nothing.
  if (arg.size() < 3 || arg[1] == '-' ||
      arg.find_first_not_of("nclsrjeCMh", 1) != std::string::npos)
    return false;
  for (size_t k = 1; k < arg.size(); ++k) readFlag(std::string{'-', arg[k]});
  return true;
}

// The operands of a query: EXPRESSION then FILEs, or FILEs alone with -f.
void takeQueryOperands(Options& o, std::vector<std::string> operands) {
  // Without -f the first operand is the expression and is removed, so the checks below count FILEs
  // only: "a.b x.json" leaves one.
  if (!o.expressionFile) {
    if (operands.empty()) throw UsageError("no EXPRESSION given");
    o.expression = operands[0];
    operands.erase(operands.begin());
  }
  if (o.nullInput && !operands.empty()) throw UsageError("-n reads no FILE");
  if (o.nullInput && o.input != InputMode::Document)
    throw UsageError("-n reads no input: it does not go with --lines or --slurp");
  // No FILE at all is fine here, as sourcesOf turns an empty list into standard input.
  if (operands.size() > 1 && o.input == InputMode::Document)
    throw UsageError(o.expressionFile ? "several FILEs need --lines or --slurp"
                                      : "too many arguments: EXPRESSION [FILE] expected");
  if (o.raw && o.output == OutputFormat::Xml) throw UsageError("-r and -j do not go with --xml");
  o.files = std::move(operands);
}

}  // namespace

// Checks characters only, so a leading digit passes, while an empty name or one typed with its "$"
// does not.
bool isVariableName(const std::string& name) {
  if (name.empty()) return false;
  for (char ch : name) {
    // char may be signed, and std::isalnum is undefined for negative values; the cast also lets
    // the 0x80 test accept the bytes of UTF-8 characters beyond ASCII.
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_' || c >= 0x80)) return false;
  }
  return true;
}

// The order matters: read everything, return early for help and version, refuse query options on
// other commands, then check the operands.
Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  OptionReader reader(args, o);
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is dropped; a second one is an operand like all that follows.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      // A lone "-" is an operand because it names standard input.
      operands.push_back(arg);
    } else if (!reader.read(i)) {
      // "-1" or "-$x" is no option name: most likely an expression.
      bool looksLikeExpression = arg.size() > 1 && !std::isalpha(static_cast<unsigned char>(arg[1])) &&
                                 arg[1] != '-';
      throw UsageError("unknown option '" + arg + "'" +
                       (looksLikeExpression ? " (put -- before an EXPRESSION that starts with \"-\")" : ""));
    }
  }
  // Must come before the operand checks, since "--help" alone has no EXPRESSION and would be
  // refused. A bad option elsewhere on the line has already thrown.
  if (o.command == Command::Help || o.command == Command::Version) return o;
  if (o.command != Command::Query && reader.sawQueryOption())
    throw UsageError("-n, -c, --xml and --timeout apply to queries only");
  // For example "--ast a -r" fails with "-r applies to queries only".
  if (o.command != Command::Query && !reader.laterQueryOption().empty())
    throw UsageError(reader.laterQueryOption() + " applies to queries only");
  switch (o.command) {
    case Command::Ast:
      if (!operands.empty()) throw UsageError("--ast takes only the expression");
      break;
    case Command::Format:
      if (operands.size() > 1) throw UsageError("--format takes at most one FILE");
      o.files = operands;
      break;
    default:
      // Only Query gets here, as Help and Version have returned.
      takeQueryOperands(o, std::move(operands));
      break;
  }
  return o;
}

const char* helpText() {
  // The "help" delimiter is needed: the text contains )" in "function($x)", which would end a
  // plain raw string. Options are listed by hand, so a change in OptionReader needs one here too.
  return R"help(Usage: orvane-cli [OPTIONS] EXPRESSION [FILE]
       orvane-cli [OPTIONS] --lines|--slurp EXPRESSION [FILE...]
       orvane-cli [OPTIONS] -f EXPRESSION-FILE [FILE...]
       orvane-cli --ast EXPRESSION
       orvane-cli --format pretty|compact|xml [FILE]

Runs the JSONata EXPRESSION over the JSON document in FILE (standard input
when FILE is absent or "-") and writes the result, pretty-printed JSON by
default. A query without a result writes null. Functions and regular
expressions in a result are written as strings of their text, such as
"function($x)" or "/ab/i". Several FILEs need --lines or --slurp; they are
read in order as one stream.

  orvane-cli 'orders[status = "paid"].id' shop.json
  orvane-cli -l -r 'user.name' events.jsonl | sort | uniq -c

Input:
  -l, --lines        the input is a stream of JSON values separated by white
                     space (JSON Lines, say): the expression runs on each
                     value on its own and each result is written on a line
                     of its own, in input order; a value without a result
                     writes nothing. Uses every core; standard input may be
                     endless (tail -f log | orvane-cli -l -c 'a.b'): each
                     result is written as soon as its value has arrived
  -s, --slurp        the values of the stream are gathered into one array and
                     the expression runs once over it
                       orvane-cli -s '$sum(amount)' a.jsonl b.jsonl
  -n, --null-input   run the expression without an input document (its
                     input is undefined; standard input is not read)
  -f, --from-file EXPRESSION-FILE
                     read the expression from EXPRESSION-FILE (comments
                     /* ... */ are allowed in it); every operand is then a
                     FILE to read:  orvane-cli -f report.jsonata data.json
      --arg NAME TEXT
                     bind $NAME to the string TEXT:
                       orvane-cli --arg who Ada 'customers[name = $who]' shop.json
      --argjson NAME JSON
                     bind $NAME to the JSON value:
                       orvane-cli -l --argjson limit 100 '$[amount > $limit]' e.jsonl
                     NAME is a variable name (letters, digits, _ and any
                     character beyond ASCII); names of built-in functions
                     ($sum, $count, ...) are refused

Output:
  -c, --compact      write results as JSON without white space
      --xml          write the result as an XML document
  -r, --raw-output   write a string result as its text, without quotes or
                     escapes, and an array result one item a line (strings
                     as text, other items as compact JSON):
                       orvane-cli -r 'customers.name' shop.json
                     On a terminal, control characters in the text are
                     shown as \u escapes; elsewhere the bytes are as they are
  -j, --join-output  like -r, without line breaks between results
  -e, --exit-status  the exit status also says whether the result (with
                     --lines, the last value's result) has a value: 3 when it
                     is false, null or nothing
  -C, --color-output colour the JSON on the output (keys, strings, numbers,
                     true/false/null) even when it is not a terminal
  -M, --monochrome-output
                     never colour it; without -C or -M a terminal gets
                     colours unless the NO_COLOR environment variable is set
      --time         print to standard error how long reading the input,
                     parsing the expression, evaluating it and writing the
                     result took (for --lines: parsing and the whole stream;
                     for --ast: parsing and writing; for --format: reading
                     and writing)
      --timeout MS   stop an evaluation that takes longer than MS
                     milliseconds (error U1001); with --lines, the limit
                     holds for each value
      --max-memory SIZE
                     stop an evaluation that would build more than SIZE
                     bytes of values (error U1002); SIZE may end in K, M or
                     G (--max-memory 512M); without it an evaluation may use
                     half of the machine's memory; with --lines, the limit
                     holds for each value

Commands:
      --ast EXPRESSION
                     print the syntax tree of EXPRESSION, one node per line,
                     indented two spaces per level, children in field order
      --format pretty|compact|xml
                     read the JSON document and write it again: indented by
                     one tab per level, without white space, or as XML
  -h, --help         print this help
      --version      print the version
      --             end of options (for an EXPRESSION that starts with "-")

Options may stand before or after EXPRESSION and FILE; an option's value is
the next argument or follows "=" (--timeout=500); single-letter options may
be grouped (-lrc).

Exit status:
  0   success
  1   the expression does not parse or its evaluation fails; the error is
      printed on one line (line breaks in it written as \n), then the
      expression with a caret under the error's position (--ast prints the
      error line alone); an error without a code, such as one raised by
      $error(), prints its text alone. With --lines, a last line names the
      line of the value that failed
  2   the input is not valid JSON; the error says what and where (file,
      line, column and byte offset); with --lines every result before it
      has been written
  3   -e: the result is false, null or nothing
  64  the command line is wrong
  66  FILE cannot be read
  70  an internal failure, such as running out of memory
  74  the output cannot be written (no message when the reader of a pipe
      has gone, as under "| head")
)help";
}

}  // namespace orvane::cli
