/*
 * Appends the text of one result to a string the caller owns, and separately writes finished text
 * to standard output. The options are reduced to an OutputStyle first, and appendResult then tests
 * XML before raw and raw before plain JSON. No state is kept between calls, so threads can fill
 * strings of their own while one of them writes.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "colour.h"
#include "convert/actions.h"
#include "orvane/json.h"
#include "orvane/text.h"

namespace orvane::cli {

namespace {

void appendJson(std::string& out, const Value& v, OutputFormat format, bool colour) {
  JsonStyle style = format == OutputFormat::Pretty ? JsonStyle::Pretty : JsonStyle::Compact;
  if (!colour) return writeJson(out, v, style);
  out += colourJson(writeJson(v, style));
}

void appendText(std::string& out, const Value& s, const OutputStyle& style) {
  if (!style.visibleControls) return appendUtf8(out, s.asString());
  out += withVisibleControls(toUtf8(s.asString()));
}

void appendLineBreak(std::string& out, const OutputStyle& style) {
  if (!style.join) out.push_back('\n');
}

// -r: a string as its text, an array one item a line, anything else JSON.
void appendRaw(std::string& out, const Value& v, const OutputStyle& style) {
  if (v.isString()) {
    appendText(out, v, style);
    return appendLineBreak(out, style);
  }
  // A nested array gets here only as an item, never through recursion: [[1,2],"a"] gives the lines
  // [1,2] and a. An empty array appends nothing, not even a line break.
  if (!v.isArray()) {
    appendJson(out, v, style.format, style.colour);
    return appendLineBreak(out, style);
  }
  for (const Value& item : v.asArray()) {
    if (item.isString()) appendText(out, item, style);
    else appendJson(out, item, OutputFormat::Compact, style.colour);
    appendLineBreak(out, style);
  }
}

}  // namespace

OutputStyle outputStyleFor(const Options& o) {
  OutputStyle style;
  style.format = o.output;
  style.raw = o.raw;
  style.join = o.join;
  style.colour = o.output != OutputFormat::Xml && wantsColour(o.colour);
  // Output to a pipe or file keeps its control bytes unchanged.
  style.visibleControls = o.raw && isatty(STDOUT_FILENO) == 1;
  style.nullForNothing = o.input != InputMode::Lines;
  return style;
}

void appendResult(std::string& out, const std::optional<Value>& result, const OutputStyle& style) {
  if (!result && !style.nullForNothing) return;
  Value nothing = Value::null();
  const Value& v = result ? *result : nothing;
  // The join flag is read only in the raw branch, so XML and plain JSON end with a line break
  // regardless.
  if (style.format == OutputFormat::Xml) {
    out += renderText(v, ActionButton::xml);
    out.push_back('\n');
  } else if (style.raw) {
    appendRaw(out, v, style);
  } else {
    appendJson(out, v, style.format, style.colour);
    out.push_back('\n');
  }
}

std::string withVisibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    unsigned control = 0x100;  // none
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) control = c;
    // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F in UTF-8.
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80)
      control = static_cast<unsigned char>(text[++i]);
    if (control == 0x100) {
      out.push_back(char(c));
      continue;
    }
    // Six characters and the terminating null fit, as control is at most 0x9F.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", control);
    out += escape;
  }
  return out;
}

bool OutputError::pipeClosed() const { return error_ == EPIPE; }

void writeOutput(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    // Saved before building the message, which could change errno.
    int error = errno;
    throw OutputError(std::string("cannot write the output: ") + std::strerror(error), error);
  }
}

}  // namespace orvane::cli
