/*
 * Copies JSON text in one pass from left to right, choosing a colour from each token's first byte
 * and closing it with a reset. Nothing is validated; the helpers only find where a token ends. A
 * separate check decides whether output gets colours at all.
 */
#include "colour.h"

#include <unistd.h>

#include <cstdlib>

#include "options.h"

namespace orvane::cli {

namespace {

constexpr std::string_view kKey = "\x1b[35m";
constexpr std::string_view kString = "\x1b[32m";
constexpr std::string_view kNumber = "\x1b[33m";
constexpr std::string_view kConstant = "\x1b[1;34m";
constexpr std::string_view kReset = "\x1b[0m";

// Just past the closing quote of the string that opens at `open`.
size_t stringEnd(std::string_view json, size_t open) {
  // A backslash skips the byte after it, so an escaped quote does not end the string: for "a\"b"
  // the index goes 1, 2, 4, 5 and the result is 6.
  size_t i = open + 1;
  while (i < json.size() && json[i] != '"') i += json[i] == '\\' ? 2 : 1;
  // Clamped because an unclosed string, or a backslash as last byte, runs past the end.
  return std::min(i + 1, json.size());
}

// A string is a key when a colon follows it (after white space).
bool isKey(std::string_view json, size_t after) {
  size_t next = json.find_first_not_of(" \t\n\r", after);
  return next != std::string_view::npos && json[next] == ':';
}

size_t wordEnd(std::string_view json, size_t start) {
  size_t end = json.find_first_of(" \t\n\r,:]}", start);
  return end == std::string_view::npos ? json.size() : end;
}

void paint(std::string& out, std::string_view colour, std::string_view token) {
  out += colour;
  out += token;
  out += kReset;
}

}  // namespace

std::string colourJson(std::string_view json) {
  std::string out;
  out.reserve(json.size() * 2);
  size_t i = 0;
  while (i < json.size()) {
    char c = json[i];
    if (c == '"') {
      size_t end = stringEnd(json, i);
      paint(out, isKey(json, end) ? kKey : kString, json.substr(i, end - i));
      i = end;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // A number's first byte is no delimiter, so the end lies beyond it and the loop advances.
      size_t end = wordEnd(json, i);
      paint(out, kNumber, json.substr(i, end - i));
      i = end;
    } else if (c == 't' || c == 'f' || c == 'n') {
      size_t end = wordEnd(json, i);
      paint(out, kConstant, json.substr(i, end - i));
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

bool wantsColour(ColourChoice choice) {
  if (choice != ColourChoice::Auto) return choice == ColourChoice::Always;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return false;
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace orvane::cli
