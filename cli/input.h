// Where orvane-cli's input comes from, and reading it.
//
//   std::vector<Source> sources = sourcesOf(options.files);   // none: standard input
//   std::string text = readWhole(sources[0]);                  // throws InputError
//
//   InputFile in(sources[0]);              // a stream read piece by piece
//   size_t n = in.read(buffer, size);      // 0 at the end
//
// Errors: InputError when a FILE cannot be read (exit 66), BadJson when its
// text is not JSON (exit 2); both messages name the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/json.h"

namespace orvane::cli {

struct Source {
  std::string path;  // "-" for standard input
  std::string name;  // as messages name it: the path, or "standard input"
  bool standardInput() const { return path == "-"; }
};

std::vector<Source> sourcesOf(const std::vector<std::string>& files);

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BadJson : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string readWhole(const Source& source);

// The whole text of a source, as readWhole reads it, for one document. A
// large regular file goes into memory taken in huge pages, mapped and read
// in slices on several threads: a fresh process otherwise faults each
// 4 KiB page in on its own, which costs more than the read itself (about a
// second per GB).
//
//   WholeText text(source);
//   Value doc = parseJson(text.view());
class WholeText {
 public:
  explicit WholeText(const Source& source);
  ~WholeText();
  WholeText(const WholeText&) = delete;
  WholeText& operator=(const WholeText&) = delete;

  std::string_view view() const;
  // Gives the memory back before the end of the object's life.
  void release();

 private:
  std::string text_;  // small files and streams
  char* block_ = nullptr;  // the mapping, and the text in it
  size_t blockSize_ = 0;
  char* data_ = nullptr;
  size_t size_ = 0;
};

// A source opened for reading in pieces; standard input is not closed.
class InputFile {
 public:
  explicit InputFile(const Source& source);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to size bytes, waiting for some; 0 at the end of the input.
  size_t read(char* buffer, size_t size);
  // Up to size bytes from `offset` on, of a regular file (any thread may
  // read at once); 0 at its end.
  size_t readAt(char* buffer, size_t size, uint64_t offset);
  // The size of a regular file now, and where read() would read next.
  uint64_t size();
  uint64_t position();
  // Moves where read() reads next (after positioned reads, to their end).
  void moveTo(uint64_t offset);
  // Whether read() would return at once (always, for a regular file).
  bool ready() const;
  // Whether the source is a regular file (its end is known and near).
  bool regular() const { return regular_; }
  int descriptor() const { return fd_; }

 private:
  const Source& source_;
  int fd_;
  bool regular_ = false;
};

// The error of a value that is not JSON, in the form the reader gives
// ("Unexpected character ',' at line 3, column 5 (byte offset 17)"),
// with its place moved by where the text read started in the source.
struct TextPlace {
  size_t line = 0;      // of the text's first character, 0-based
  size_t column = 0;    // added to columns on the text's first line
  size_t offset = 0;    // of the text's first byte in the source
};
BadJson badJson(const Source& source, const JsonError& error, const TextPlace& start);

// The same for a message of our own at `offset` in text (read from its
// start); hint follows the place.
BadJson badJsonAt(const Source& source, std::string_view text, size_t offset,
                  const std::string& message, const std::string& hint = "");

}  // namespace orvane::cli
