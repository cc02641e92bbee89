#include "commands.h"

#include <sys/stat.h>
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

#include "convert/actions.h"
#include "orvane/jsonata.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane::cli {

namespace {

// FILE could not be read (exit 66); the message names it.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output could not be written (exit 74). A reader that went away
// (EPIPE, as under `| head`) gets no message: it asked for nothing more.
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  bool pipeClosed() const { return error_ == EPIPE; }

 private:
  int error_;
};

// The input document was not JSON (exit 2); the message names the source.
class BadJson : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool fromStdin(const std::optional<std::string>& file) { return !file || *file == "-"; }

std::string sourceName(const std::optional<std::string>& file) {
  return fromStdin(file) ? "standard input" : *file;
}

std::string readAll(std::FILE* f, const std::string& name) {
  std::string text;
  // A regular file's size is known up front; pipes grow the buffer as they come.
  struct stat info;
  if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(size_t(info.st_size));
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  if (std::ferror(f)) throw InputError("cannot read " + name + ": " + std::strerror(errno));
  return text;
}

std::string readInput(const std::optional<std::string>& file) {
  if (fromStdin(file)) return readAll(stdin, "standard input");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file->c_str(), "rb"), &std::fclose);
  if (!f) throw InputError("cannot read " + *file + ": " + std::strerror(errno));
  return readAll(f.get(), *file);
}

Value parseInput(const std::string& text, const std::optional<std::string>& file) {
  try {
    return parseJson(text);
  } catch (const JsonError& e) {
    throw BadJson(sourceName(file) + ": " + e.what());
  }
}

void writeOutput(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    int error = errno;
    throw OutputError(std::string("cannot write the output: ") + std::strerror(error), error);
  }
}

// The text for a result or document, ending with a line feed. Building the
// XML tree recurses per nesting level, so it runs on the evaluation stack
// (a deep document would overflow a small main-thread stack).
std::string render(const Value& v, OutputFormat format) {
  std::string out;
  runWithEvaluationStack([&] {
    if (format == OutputFormat::Xml) out = renderText(v, ActionButton::xml);
    else writeJson(out, v, format == OutputFormat::Pretty ? JsonStyle::Pretty : JsonStyle::Compact);
    return Value();
  });
  out.push_back('\n');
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

int runFormat(const Options& o) {
  Stopwatch clock;
  Value doc = parseInput(readInput(o.file), o.file);
  double read = clock.lap();
  writeOutput(render(doc, o.output));
  if (o.time) printTimes(ms("read", read) + ", " + ms("write", clock.lap()));
  keepUntilExit(std::move(doc));
  return kExitOk;
}

int runQuery(const Options& o) {
  String expression = fromUtf8(o.expression);
  try {
    Stopwatch clock;
    std::unique_ptr<Jsonata> query;
    runWithEvaluationStack([&] {
      query = std::make_unique<Jsonata>(expression);
      return Value();
    });
    double parse = clock.lap();
    Value input = o.nullInput ? Value() : parseInput(readInput(o.file), o.file);
    double read = clock.lap();
    EvaluationLimits limits;
    limits.timeout = o.timeout;
    Value result = runWithEvaluationStack([&] {
      Value r = query->evaluate(input, limits);
      query.reset();
      return r;
    });
    double evaluate = clock.lap();
    writeOutput(render(result, o.output));
    if (o.time)
      printTimes(ms("read", read) + ", " + ms("parse", parse) + ", " + ms("evaluate", evaluate) +
                 ", " + ms("write", clock.lap()));
    keepUntilExit(std::move(input));
    keepUntilExit(std::move(result));
    return kExitOk;
  } catch (const JsonataException& e) {
    printError(e.toString());
    std::fputs(markedExpression(expression, e.position()).c_str(), stderr);
    return kExitQueryError;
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
    appendUtf8(out, expression.substr(lineStart, lineEnd - lineStart));
    out.push_back('\n');
    // The caret goes under the line that holds the position, or under the
    // end of the last line when it lies past the text.
    if (!marked && (size_t(position) <= lineEnd || lineEnd == expression.size())) {
      size_t at = std::min(size_t(position), lineEnd);
      for (size_t i = lineStart; i < at; ++i) {
        char32_t c = expression[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < at && expression[i + 1] >= 0xDC00 &&
                    expression[i + 1] <= 0xDFFF;
        if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (expression[++i] - 0xDC00);
        // A tab is copied so that the caret line tabs the same way.
        if (c == '\t') out.push_back('\t');
        else out.append(size_t(terminalColumns(c)), ' ');
      }
      out += "^\n";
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

std::string oneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 || c == '\t') out.push_back(ch);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
      out += escape;
    }
  }
  return out;
}

int run(const Options& o) {
  try {
    switch (o.command) {
      case Command::Help: writeOutput(helpText()); return kExitOk;
      case Command::Ast: return runAst(o);
      case Command::Format: return runFormat(o);
      case Command::Query: return runQuery(o);
    }
  } catch (const JsonataException& e) {
    printError(e.toString());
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
  }
  return kExitSoftware;
}

}  // namespace orvane::cli
