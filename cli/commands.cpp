#include "commands.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "input.h"
#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"
#include "output.h"
#include "stream.h"

namespace orvane::cli {

namespace {

// The text for a result or document, ending with a line feed. Building the
// XML tree recurses per nesting level, so it runs on the evaluation stack
// (a deep document would overflow a small main-thread stack).
std::string render(const Value& v, OutputFormat format) {
  std::string out;
  OutputStyle style;
  style.format = format;
  runWithEvaluationStack([&] {
    appendResult(out, v, style);
    return Value();
  });
  return out;
}

void printError(std::string text) {
  std::fprintf(stderr, "%s\n", oneLine(std::move(text)).c_str());
}

// The process ends right after a command: tearing a large document down
// would only delay that (a quarter of a second for 100 MB of JSON). The
// values go into storage that is never destroyed and needs no allocation, so
// keeping them cannot fail when memory has run out.
void keepUntilExit(Value v) {
  constexpr size_t kPlaces = 2;  // a command keeps at most its input and result
  alignas(Value) static unsigned char places[kPlaces][sizeof(Value)];
  static size_t used = 0;
  if (used < kPlaces) new (places[used++]) Value(std::move(v));
}

class Stopwatch {
 public:
  // Milliseconds since the last lap (or the start).
  double lap() {
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

void printTimes(const std::string& parts) { std::fprintf(stderr, "time: %s\n", parts.c_str()); }

std::string ms(const char* what, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %.2f ms", what, value);
  return text;
}

// One document: a second value is an error that says how to read several.
// With a projection, members the query cannot reach are skipped (still
// checked). A large array is read on every core. A text that is not one
// JSON value is read again below, which says where and how.
Value documentOf(const Source& source, std::string_view text,
                 const JsonProjection* projection = nullptr) {
  try {
    JsonReadOptions options;
    options.projection = projection;
    return parseJson(text, options);
  } catch (const JsonError&) {
  }
  JsonValueReader reader(text);
  Value doc;
  try {
    doc = reader.next();
  } catch (const JsonError& e) {
    throw badJson(source, e, TextPlace{});
  }
  if (reader.more())
    throw badJsonAt(source, text, reader.offset(), "Unexpected text after the JSON value",
                    "; use --lines or --slurp to read several values");
  return doc;
}

// --slurp: every value of every source, in order, as one array.
Value readSlurped(const std::vector<Source>& sources) {
  Array values;
  for (const Source& source : sources) {
    std::string text = readWhole(source);
    JsonValueReader reader(text);
    try {
      while (reader.more()) values.push_back(reader.next());
    } catch (const JsonError& e) {
      throw badJson(source, e, TextPlace{});
    }
  }
  return Value::array(std::move(values));
}

std::string expressionText(const Options& o) {
  if (!o.expressionFile) return o.expression;
  return readWhole(Source{*o.expressionFile, *o.expressionFile});
}

// The query parsed on the evaluation stack (the parser recurses per level);
// --timeout bounds the parse as well, since resolving "%" can take long.
std::unique_ptr<Jsonata> parseQuery(const String& expression, const Options& o) {
  std::unique_ptr<Jsonata> query;
  EvaluationLimits limits;
  limits.timeout = o.timeout;
  runWithEvaluationStack([&] {
    query = std::make_unique<Jsonata>(expression, limits);
    return Value();
  });
  return query;
}

// Binds --arg and --argjson; a name that a built-in function has is a
// usage error.
void bindVariables(Jsonata& query, const std::vector<Variable>& variables) {
  for (const Variable& v : variables) {
    try {
      query.bind(fromUtf8(v.name), v.json ? parseJson(v.text) : Value::string(fromUtf8(v.text)));
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string(v.json ? "--argjson " : "--arg ") + v.name + ": " + e.what() +
                       " and cannot be bound");
    }
  }
}

bool hasValue(const std::optional<Value>& r) {
  return r && !r->isNull() && !(r->isBoolean() && !r->asBoolean());
}

int runAst(const Options& o) {
  String expression = fromUtf8(o.expression);
  std::string dump;
  Stopwatch clock;
  double parse = 0;
  // The parser recurses per nesting level: it runs on the evaluation stack,
  // and so does the tree's release.
  runWithEvaluationStack([&] {
    Jsonata query(expression);
    parse = clock.lap();
    // A string literal or a quoted name may hold a line break, which would
    // otherwise split its node over two lines.
    dump = query.syntaxTree(oneLine);
    return Value();
  });
  double text = clock.lap();
  writeOutput(dump);
  if (o.time) printTimes(ms("parse", parse) + ", " + ms("write", text + clock.lap()));
  return kExitOk;
}

// Room for the reformatted text, reserved up front so that growing it never
// holds two copies. Pages are only used as they are written, so a generous
// guess costs address space, not memory.
void reserveOutput(std::string& out, size_t textSize, OutputFormat format) {
  size_t guess = textSize + textSize / (format == OutputFormat::Pretty ? 1 : 4) + 4096;
  try {
    out.reserve(guess);
  } catch (const std::bad_alloc&) {
  }
}

// Writes text again in the format (JSON) token by token, with the line
// break a result ends with; false when the text is given up (nothing is
// written then).
bool writeReformatted(std::string_view text, OutputFormat format) {
  std::string out;
  reserveOutput(out, text.size(), format);
  JsonStyle style = format == OutputFormat::Pretty ? JsonStyle::Pretty : JsonStyle::Compact;
  if (!reformatJson(text, style, out)) return false;
  out.push_back('\n');
  writeOutput(out);
  return true;
}

// A query that is the input itself ("$", "$$"), written as plain JSON:
// its result is the document's text again, which needs no values.
bool writesInputAsIs(const Options& o, StringView expression) {
  auto blank = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!expression.empty() && blank(expression.front())) expression.remove_prefix(1);
  while (!expression.empty() && blank(expression.back())) expression.remove_suffix(1);
  bool itself = expression == u"$" || expression == u"$$";
  return itself && o.output != OutputFormat::Xml && !o.raw && !o.exitStatus &&
         !outputStyleFor(o).colour;
}

// JSON to JSON is written token by token, without the document's values;
// the value path takes XML, and any text the token path gives up on (a
// fault, which it reports with its place, or a repeated key).
int runFormat(const Options& o) {
  Stopwatch clock;
  Source source = sourcesOf(o.files)[0];
  WholeText whole(source);
  std::string_view text = whole.view();
  double read = clock.lap();
  if (o.output != OutputFormat::Xml && writeReformatted(text, o.output)) {
    if (o.time) printTimes(ms("read", read) + ", " + ms("write", clock.lap()));
    return kExitOk;
  }
  Value doc = documentOf(source, text);
  whole.release();
  read += clock.lap();
  writeOutput(render(doc, o.output));
  if (o.time) printTimes(ms("read", read) + ", " + ms("write", clock.lap()));
  keepUntilExit(std::move(doc));
  return kExitOk;
}

int runStream(const Options& o, const String& expression, double parse) {
  StreamQuery query{expression, o.variables, o.timeout, outputStyleFor(o), o.exitStatus,
                    o.maxMemory};
  Stopwatch clock;
  int status = runLines(query, sourcesOf(o.files));
  if (o.time) printTimes(ms("parse", parse) + ", " + ms("stream", clock.lap()));
  return status;
}

int runQuery(const Options& o) {
  String expression = fromUtf8(expressionText(o));
  try {
    Stopwatch clock;
    std::unique_ptr<Jsonata> query = parseQuery(expression, o);
    bindVariables(*query, o.variables);
    // The reader of one document builds only what the query can reach.
    std::shared_ptr<const JsonProjection> projection = query->inputProjection();
    double parse = clock.lap();
    if (o.input == InputMode::Lines) return runStream(o, expression, parse);
    std::vector<Source> sources = sourcesOf(o.files);
    Value input;
    if (o.input == InputMode::Slurp) {
      input = readSlurped(sources);
    } else if (!o.nullInput) {
      WholeText whole(sources[0]);
      if (writesInputAsIs(o, expression) && writeReformatted(whole.view(), o.output)) {
        if (o.time) printTimes(ms("parse", parse) + ", " + ms("read and write", clock.lap()));
        return kExitOk;
      }
      input = documentOf(sources[0], whole.view(), projection.get());
    }
    double read = clock.lap();
    EvaluationLimits limits;
    limits.timeout = o.timeout;
    if (o.maxMemory) limits.maxMemoryBytes = *o.maxMemory;
    std::optional<Value> result;
    std::string text;
    OutputStyle style = outputStyleFor(o);
    runWithEvaluationStack([&] {
      result = query->evaluateResult(input, limits);
      query.reset();
      appendResult(text, result, style);
      return Value();
    });
    double evaluate = clock.lap();
    writeOutput(text);
    if (o.time)
      printTimes(ms("read", read) + ", " + ms("parse", parse) + ", " + ms("evaluate", evaluate) +
                 ", " + ms("write", clock.lap()));
    int status = o.exitStatus && !hasValue(result) ? kExitNoValue : kExitOk;
    keepUntilExit(std::move(input));
    if (result) keepUntilExit(std::move(*result));
    return status;
  } catch (const JsonataException& e) {
    return reportFailure(std::current_exception(), expression);
  }
}

}  // namespace

namespace {

// The code point at text[i] (a surrogate pair as one), moving i past it.
char32_t codePointAt(StringView text, size_t& i, size_t end) {
  char32_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < end && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  return c;
}

// Appends a line of the expression as shown, control characters escaped as
// oneLine escapes them, and to padding the blanks (and tabs) that put a
// caret under code unit `at` of the line.
void appendShownLine(std::string& out, StringView line, size_t at, std::string& padding) {
  for (size_t i = 0; i < line.size();) {
    bool beforeCaret = i < at;
    char32_t c = codePointAt(line, i, line.size());
    std::string shown = isControl(c) && c != '\t' ? escapedControl(c) : std::string();
    if (shown.empty()) appendUtf8(out, line.substr(i - (c >= 0x10000 ? 2 : 1), c >= 0x10000 ? 2 : 1));
    else out += shown;
    if (!beforeCaret) continue;
    // A tab is copied so that the caret line tabs the same way.
    if (c == '\t') padding.push_back('\t');
    else padding.append(shown.empty() ? size_t(terminalColumns(c)) : shown.size(), ' ');
  }
}

}  // namespace

std::string markedExpression(StringView expression, int64_t position) {
  std::string out;
  size_t lineStart = 0;
  bool marked = position < 0;
  for (;;) {
    size_t lineEnd = expression.find(u'\n', lineStart);
    if (lineEnd == StringView::npos) lineEnd = expression.size();
    // The caret goes under the line that holds the position, or under the
    // end of the last line when it lies past the text.
    bool caretHere = !marked && (size_t(position) <= lineEnd || lineEnd == expression.size());
    size_t at = caretHere ? std::min(size_t(position), lineEnd) - lineStart : 0;
    std::string padding;
    appendShownLine(out, expression.substr(lineStart, lineEnd - lineStart), at, padding);
    out.push_back('\n');
    if (caretHere) {
      out += padding + "^\n";
      marked = true;
    }
    if (lineEnd == expression.size()) return out;
    lineStart = lineEnd + 1;
  }
}

int terminalColumns(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;  // control characters move nothing
  auto u = UChar32(c);
  // Combining marks, joiners, direction marks and the like are drawn on the
  // character before them, as are the vowel and final parts of a Hangul
  // syllable written in jamo.
  int8_t type = u_charType(u);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  int jamo = u_getIntPropertyValue(u, UCHAR_HANGUL_SYLLABLE_TYPE);
  if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) return 0;
  // East Asian wide and full-width characters, emoji among them.
  int width = u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::string escapedControl(char32_t c) {
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
  return escape;
}

std::string oneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F in UTF-8.
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (c1) out += escapedControl(static_cast<unsigned char>(text[++i]));
    else if (isControl(c) && c != '\t') out += escapedControl(c);
    else out.push_back(char(c));
  }
  return out;
}

int run(const Options& o) {
  try {
    switch (o.command) {
      case Command::Help: writeOutput(helpText()); return kExitOk;
      case Command::Version: writeOutput("orvane-cli " ORVANE_VERSION "\n"); return kExitOk;
      case Command::Ast: return runAst(o);
      case Command::Format: return runFormat(o);
      case Command::Query: return runQuery(o);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "orvane-cli: %s\nTry 'orvane-cli --help' for more information.\n",
                 oneLine(e.what()).c_str());
    return kExitUsage;
  } catch (...) {
    return reportFailure(std::current_exception());
  }
  return kExitSoftware;
}

int reportFailure(const std::exception_ptr& failure, std::optional<StringView> expression) {
  try {
    std::rethrow_exception(failure);
  } catch (const JsonataException& e) {
    printError(e.toString());
    if (expression) std::fputs(markedExpression(*expression, e.position()).c_str(), stderr);
    return kExitQueryError;
  } catch (const PlainError& e) {
    printError(e.toString());
    return kExitQueryError;
  } catch (const BadJson& e) {
    printError(std::string("orvane-cli: ") + e.what());
    return kExitBadJson;
  } catch (const InputError& e) {
    printError(std::string("orvane-cli: ") + e.what());
    return kExitNoInput;
  } catch (const OutputError& e) {
    if (!e.pipeClosed()) printError(std::string("orvane-cli: ") + e.what());
    return kExitOutput;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "orvane-cli: out of memory\n");
    return kExitSoftware;
  } catch (const std::exception& e) {
    printError(std::string("orvane-cli: internal error: ") + e.what());
    return kExitSoftware;
  } catch (...) {
    printError("orvane-cli: internal error");
    return kExitSoftware;
  }
}

}  // namespace orvane::cli
