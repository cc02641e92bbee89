// How orvane-cli writes results: the text for one result, and writing it.
//
//   OutputStyle style = outputStyleFor(options);   // looks at the terminal
//   std::string text;
//   appendResult(text, result, style);             // result: std::optional<Value>
//   writeOutput(text);                             // throws OutputError
//
// A result is JSON (pretty or compact, coloured when the style says), XML,
// or with -r its raw text: a string as itself, an array one item a line
// (strings as text, other items compact JSON); -j leaves out the line
// breaks. No result writes "null" for a document and nothing in a stream.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "options.h"
#include "orvane/value.h"

namespace orvane::cli {

struct OutputStyle {
  OutputFormat format = OutputFormat::Pretty;
  bool raw = false;
  bool join = false;
  bool colour = false;
  // Raw text to a terminal: control characters are shown as escapes
  // instead of reaching the terminal.
  bool visibleControls = false;
  // What no result writes: "null" (a document) or nothing (a stream).
  bool nullForNothing = true;
};

OutputStyle outputStyleFor(const Options& options);

// Appends the text of one result (with its line break, unless -j).
// Building XML recurses per level: call on the evaluation stack.
void appendResult(std::string& out, const std::optional<Value>& result, const OutputStyle& style);

// Text shown raw to a terminal: C0 controls other than tab and line feed,
// DEL and the C1 controls become \u escapes.
std::string withVisibleControls(std::string_view text);

// Standard output could not be written (exit 74). A reader that went away
// (EPIPE, as under `| head`) gets no message: it asked for nothing more.
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  bool pipeClosed() const;

 private:
  int error_;
};

// Writes text to standard output at once (unbuffered), so a result reaches
// its reader as soon as it is made.
void writeOutput(const std::string& text);

}  // namespace orvane::cli
