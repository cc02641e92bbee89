// JSON text <-> Value.
//
//   Value doc = parseJson(text);                  // throws JsonError
//   std::string out = writeJson(doc, JsonStyle::Pretty);
//
// Reading: UTF-8 (a leading byte-order mark is skipped). A number without
// fraction and exponent that fits in int64 is an Integer, every other number
// a Real; a number too large for a double is an error. Members keep document
// order; a repeated key keeps its first position and takes the later value.
// Keys are interned, so each distinct key text is stored once per document.
// Nesting deeper than kMaxJsonDepth is an error, never a stack overflow.
// Lone surrogate escapes ("\ud800") keep their code unit. A JsonError's
// what() says what is wrong and where: "Expected ',' or ']' at line 3,
// column 5 (byte offset 17)".
//
// Reading only part of a document: with a JsonProjection (see
// evaluator/projection.h) the members it does not list are skipped, though
// still checked, so a broken document gives the same JsonError as a full
// read. A large array (the document, or a member that holds most of it) is
// read in chunks on several threads and joined in order; the result and the
// errors are those of the serial read.
//
//   JsonReadOptions options;
//   options.projection = projection.get();
//   Value doc = parseJson(text, options);
//
// Writing: Compact has no white space; Pretty puts one member or element per
// line, indented by one tab per level, ": " between key and value, and "[]"
// / "{}" for empty containers. Reals use the shortest round-trip digits with
// ".0" when integral. Output is UTF-8 and always valid JSON: lone surrogates
// are written as \u escapes, Undefined, NaN and the infinities as null,
// function values and regexes as strings of their text form.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/value.h"

namespace orvane {

inline constexpr size_t kMaxJsonDepth = 10000;

class JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& what, size_t offset, size_t line, size_t column)
      : std::runtime_error(what), offset(offset), line(line), column(column) {}
  size_t offset;  // byte offset in the text
  size_t line;    // 1-based
  size_t column;  // 1-based, in bytes
};

// The parts of a document to build: an object member not listed in
// `members` is skipped, a listed one is built by its own projection, the
// items of an array take the array's projection, and `whole` builds the
// value complete. Keys are matched by their UTF-8 text.
struct JsonProjection {
  struct Member;
  bool whole = false;
  std::vector<Member> members;
  const JsonProjection* member(std::string_view key) const;
};

// (A struct of its own: a std::pair cannot hold the type it is declared in.)
struct JsonProjection::Member {
  std::string key;
  JsonProjection projection;
};

struct JsonReadOptions {
  const JsonProjection* projection = nullptr;  // nullptr: the whole document
  // An array spanning at least this many bytes is read on `threads` threads
  // (0: one per core) in chunks of at least chunkBytes; tests lower them to
  // take the parallel path on small documents.
  size_t parallelBytes = size_t(8) << 20;
  size_t chunkBytes = size_t(1) << 20;
  unsigned threads = 0;
};

Value parseJson(std::string_view utf8);
Value parseJson(std::string_view utf8, const JsonReadOptions& options);

// Reads a text that holds several JSON values one after another, separated
// by white space (JSON Lines among them), one value per next(). A leading
// byte-order mark is skipped; key and text tables are shared by the values.
//
//   JsonValueReader reader(text);
//   while (reader.more()) { Value v = reader.next(); size_t end = reader.offset(); }
//
// next() throws JsonError located in the whole text; an error at offset
// text.size() means that the text ended inside the value. After an error
// the reader is spent. With a projection each value is read as parseJson
// reads a document with it: only the members it lists are built, and a
// fault anywhere gives the full read's JsonError.
class JsonValueReader {
 public:
  explicit JsonValueReader(std::string_view utf8, const JsonProjection* projection = nullptr);
  ~JsonValueReader();
  JsonValueReader(const JsonValueReader&) = delete;
  JsonValueReader& operator=(const JsonValueReader&) = delete;

  // Skips white space; whether a value follows.
  bool more();
  Value next();
  // Just past the last value read (or the white space skipped).
  size_t offset() const;

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

enum class JsonStyle { Compact, Pretty };

std::string writeJson(const Value& value, JsonStyle style);
void writeJson(std::string& out, const Value& value, JsonStyle style);

// Writes a JSON text again in another style without building its values,
// appending to out the bytes writeJson(parseJson(utf8), style) appends (so
// numbers keep their text where the value would). It uses about the memory
// of its output. Returns false, leaving out as it was, when the text is not
// one JSON value or an object in it repeats a key: parseJson then gives the
// error, or the value to write.
//
//   std::string out;
//   if (!reformatJson(text, JsonStyle::Compact, out)) writeJson(out, parseJson(text), JsonStyle::Compact);
bool reformatJson(std::string_view utf8, JsonStyle style, std::string& out);

}  // namespace orvane
