#include "commands.h"

#include <sys/stat.h>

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
#include "jsonata.h"
#include "parser/ast_dump.h"
#include "parser/parser.h"
#include "values/json.h"
#include "values/jsonata_exception.h"
#include "values/text.h"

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
// would only delay that (a quarter of a second for 100 MB of JSON).
void keepUntilExit(Value v) {
  static auto* kept = new std::vector<Value>();
  kept->push_back(std::move(v));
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
    NodePtr root = parseExpression(expression);
    parse = clock.lap();
    // A string literal or a quoted name may hold a line break, which would
    // otherwise split its node over two lines.
    dump = dumpAst(root, oneLine);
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
  struct Range {
    char32_t first, last;
  };
  // Combining marks, joiners, direction marks and variation selectors: drawn
  // on the character before them.
  static constexpr Range kZero[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
      {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},
      {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
      {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0900, 0x0902},
      {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
      {0x0962, 0x0963}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF},
      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
      {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
  };
  // East Asian wide and full-width characters and emoji: two columns.
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
      {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
      {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
      {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
      {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
      {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
      {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
      {0x17000, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
      {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F260, 0x1F265},
      {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
      {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
      {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
      {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
      {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
      {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
      {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
      {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
      {0x30000, 0x3FFFD},
  };
  auto in = [c](const auto& ranges) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                               [](char32_t x, const Range& r) { return x < r.first; });
    return it != std::begin(ranges) && c <= std::prev(it)->last;
  };
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;  // control characters move nothing
  if (in(kZero)) return 0;
  return in(kWide) ? 2 : 1;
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
