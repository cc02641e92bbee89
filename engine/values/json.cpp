// Reading: simdjson's On-Demand front end indexes the text and a loop with
// an explicit stack of iterators builds the Value in one pass. Strings are
// decoded from their raw bytes straight to UTF-16 by our own decoder, which
// also keeps lone surrogate escapes. Wherever that fast path stops (malformed
// text, or valid JSON that simdjson refuses, such as integers beyond 64 bits),
// the strict reader below reads the document again: it either produces the
// same Value or throws a JsonError that says what is wrong and where.
//
// Writing: an explicit stack too, into a std::string grown geometrically and
// filled through a raw pointer.
#include "values/json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "values/text.h"

namespace orvane {

namespace {

namespace od = simdjson::ondemand;

// ---------------------------------------------------------------------------
// Shared by both readers.

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighBits; }

// True when one of the eight bytes ends a plain run in a string body:
// a non-ASCII byte, a control character, a quote or a backslash. False
// positives are harmless (the caller then goes byte by byte).
inline bool endsPlainRun(uint64_t w) {
  uint64_t control = (w - 0x2020202020202020ull) & ~w;
  return ((w | control | zeroBytes(w ^ 0x2222222222222222ull) |
           zeroBytes(w ^ 0x5C5C5C5C5C5C5C5Cull)) & kHighBits) != 0;
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at p, or 0 when it is not one
// (overlong forms, encoded surrogates and code points past U+10FFFF are not).
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  auto cont = [&](size_t i, unsigned char lo, unsigned char hi) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Decodes a string body (from just after its opening quote) into UTF-16.
class StringDecoder {
 public:
  // Returns the position after the closing quote, or nullptr with error()
  // and errorAt() set.
  const char* decode(const char* p, const char* end);
  StringView view() const { return {units_.data(), size_}; }
  const std::string& error() const { return error_; }
  const char* errorAt() const { return errorAt_; }

 private:
  const char* fail(const char* at, std::string message) {
    errorAt_ = at;
    error_ = std::move(message);
    return nullptr;
  }
  void ensure(size_t more) {
    if (units_.size() - size_ < more) units_.resize(units_.size() * 2 + more + 64);
  }
  const char* escape(const char* p, const char* end);

  std::u16string units_;
  size_t size_ = 0;
  std::string error_;
  const char* errorAt_ = nullptr;
};

const char* StringDecoder::decode(const char* p, const char* end) {
  size_ = 0;
  for (;;) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (endsPlainRun(w)) break;
      ensure(8);
      char16_t* out = units_.data() + size_;
      for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(p[i]);
      size_ += 8;
      p += 8;
    }
    if (p == end) return fail(p, "Unterminated string");
    auto c = static_cast<unsigned char>(*p);
    ensure(2);
    if (c == '"') return p + 1;
    if (c == '\\') {
      p = escape(p, end);
      if (!p) return nullptr;
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", c);
      return fail(p, std::string("Unescaped control character U+") + hex + " in string");
    } else if (c < 0x80) {
      units_[size_++] = c;
      ++p;
    } else {
      auto* u = reinterpret_cast<const unsigned char*>(p);
      size_t n = utf8SequenceLength(u, reinterpret_cast<const unsigned char*>(end));
      if (n == 0) return fail(p, "Invalid UTF-8 in string");
      char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (u[i] & 0x3F);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units_[size_++] = char16_t(0xD800 + (cp >> 10));
        units_[size_++] = char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        units_[size_++] = char16_t(cp);
      }
      p += n;
    }
  }
}

const char* StringDecoder::escape(const char* p, const char* end) {
  if (end - p < 2) return fail(end, "Unterminated string");
  char16_t unit;
  switch (p[1]) {
    case '"': unit = '"'; break;
    case '\\': unit = '\\'; break;
    case '/': unit = '/'; break;
    case 'b': unit = '\b'; break;
    case 'f': unit = '\f'; break;
    case 'n': unit = '\n'; break;
    case 'r': unit = '\r'; break;
    case 't': unit = '\t'; break;
    case 'u': {
      int v = 0;
      for (int i = 2; i < 6; ++i) {
        int d = p + i < end ? hexDigit(p[i]) : -1;
        if (d < 0) return fail(p, "Invalid \\u escape (four hex digits expected)");
        v = v * 16 + d;
      }
      // UTF-16 keeps whatever units the escapes name, paired or lone.
      units_[size_++] = char16_t(v);
      return p + 6;
    }
    default: {
      std::string shown = static_cast<unsigned char>(p[1]) >= 0x20 &&
                                  static_cast<unsigned char>(p[1]) < 0x7F
                              ? std::string(1, p[1]) : "?";
      return fail(p, "Invalid escape sequence '\\" + shown + "' in string");
    }
  }
  units_[size_++] = unit;
  return p + 2;
}

// Where a string body (from just after its opening quote) ends: the address
// of its closing quote, or end.
const char* closingQuote(const char* p, const char* end) {
  while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
  return p < end ? p : end;
}

enum class NumberStatus { Ok, Invalid, TooLarge };

// Reads the JSON number at p (our own code on both paths: simdjson 3.0's
// number parsing corrupts numbers with more than 19 significant digits).
// On Ok, out holds an Integer (no fraction or exponent, fits int64) or a
// Real, and stop is the position after the number.
NumberStatus readNumber(const char* p, const char* end, const char*& stop, Value& out) {
  const char* start = p;
  auto digits = [&] {
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p > from;
  };
  bool integral = true;
  if (p < end && *p == '-') ++p;
  if (p < end && *p == '0') ++p;
  else if (!digits()) return NumberStatus::Invalid;
  if (p < end && *p == '.') {
    integral = false;
    ++p;
    if (!digits()) return NumberStatus::Invalid;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return NumberStatus::Invalid;
  }
  if (p < end && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '+' || *p == '-'))
    return NumberStatus::Invalid;
  stop = p;
  if (integral) {
    int64_t i;
    auto r = std::from_chars(start, p, i);
    if (r.ec == std::errc() && r.ptr == p) {
      out = Value::integer(i);
      return NumberStatus::Ok;
    }
  }
  double d;
  auto r = std::from_chars(start, p, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero (or a subnormal); overflow is an error.
    d = std::strtod(std::string(start, p).c_str(), nullptr);
    if (std::isinf(d)) return NumberStatus::TooLarge;
  }
  out = Value::real(d);
  return NumberStatus::Ok;
}

// Interns keys by their raw (escaped) bytes, which point into the text being
// read, so a key seen before costs one hash lookup and no allocation.
class KeyTable {
 public:
  const Key* find(std::string_view raw) const {
    auto it = byRaw_.find(raw);
    return it == byRaw_.end() ? nullptr : &it->second;
  }
  const Key& add(std::string_view raw, StringView text) {
    return byRaw_.emplace(raw, interner_.intern(text)).first->second;
  }

 private:
  KeyInterner interner_;
  std::unordered_map<std::string_view, Key> byRaw_;
};

// Collects values while containers are open; closing a container turns its
// pending items into one exactly sized Array or Object.
class TreeBuilder {
 public:
  void beginArray() { open_.push_back({false, values_.size(), keys_.size()}); }
  void beginObject() { open_.push_back({true, values_.size(), keys_.size()}); }
  void key(const Key& k) { keys_.push_back(k); }
  void value(Value v) { values_.push_back(std::move(v)); }
  void end();
  size_t depth() const { return open_.size(); }
  bool inObject() const { return open_.back().object; }
  Value result() { return std::move(values_.back()); }

 private:
  struct Open {
    bool object;
    size_t valueBase;
    size_t keyBase;
  };
  std::vector<Value> values_;
  std::vector<Key> keys_;
  std::vector<Open> open_;
};

void TreeBuilder::end() {
  Open o = open_.back();
  open_.pop_back();
  size_t n = values_.size() - o.valueBase;
  Value done;
  if (o.object) {
    Object members;
    members.reserve(n);
    for (size_t i = 0; i < n; ++i)
      members.set(std::move(keys_[o.keyBase + i]), std::move(values_[o.valueBase + i]));
    keys_.resize(o.keyBase);
    done = Value::object(std::move(members));
  } else {
    auto first = values_.begin() + std::ptrdiff_t(o.valueBase);
    done = Value::array(Array(std::make_move_iterator(first), std::make_move_iterator(values_.end())));
  }
  values_.resize(o.valueBase);
  values_.push_back(std::move(done));
}

// ---------------------------------------------------------------------------
// The fast path. Every method returns false where it cannot go on; it never
// reports errors itself.

class SimdReader {
 public:
  SimdReader(const char* end) : end_(end) {}
  bool read(od::document& doc, Value& out);

 private:
  struct Frame {
    bool object;
    od::array_iterator item, itemEnd;
    od::object_iterator field, fieldEnd;
  };

  bool visit(od::value& v);
  bool scalar(od::value& v, od::json_type type);
  bool key(od::field& field);
  bool stepArray(Frame& f);
  bool stepObject(Frame& f);

  const char* end_;
  TreeBuilder builder_;
  KeyTable keys_;
  StringDecoder strings_;
  std::vector<Frame> frames_;
};

bool SimdReader::read(od::document& doc, Value& out) {
  od::json_type type;
  if (doc.type().get(type)) return false;
  // A scalar document is left to the strict reader: nothing to gain here.
  if (type != od::json_type::array && type != od::json_type::object) return false;
  od::value root;
  if (doc.get_value().get(root) || !visit(root)) return false;
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    if (!(f.object ? stepObject(f) : stepArray(f))) return false;
  }
  // Anything after the root value (OUT_OF_BOUNDS means we are at the end).
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return false;
  out = builder_.result();
  return true;
}

// One element of the innermost array, or its end. Iterators move on only
// after a child container is complete, as On-Demand requires.
bool SimdReader::stepArray(Frame& f) {
  if (!(f.item != f.itemEnd)) {
    frames_.pop_back();
    builder_.end();
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.object) ++parent.field;
      else ++parent.item;
    }
    return true;
  }
  od::value v;
  if ((*f.item).get(v)) return false;
  size_t depth = frames_.size();
  if (!visit(v)) return false;
  if (frames_.size() == depth) ++frames_.back().item;
  return true;
}

bool SimdReader::stepObject(Frame& f) {
  if (!(f.field != f.fieldEnd)) {
    frames_.pop_back();
    builder_.end();
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.object) ++parent.field;
      else ++parent.item;
    }
    return true;
  }
  od::field field;
  if ((*f.field).get(field) || !key(field)) return false;
  size_t depth = frames_.size();
  if (!visit(field.value())) return false;
  if (frames_.size() == depth) ++frames_.back().field;
  return true;
}

bool SimdReader::key(od::field& field) {
  const char* start = field.key().raw();
  std::string_view raw(start, size_t(closingQuote(start, end_) - start));
  if (const Key* k = keys_.find(raw)) {
    builder_.key(*k);
    return true;
  }
  if (!strings_.decode(start, end_)) return false;
  builder_.key(keys_.add(raw, strings_.view()));
  return true;
}

bool SimdReader::visit(od::value& v) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::array && type != od::json_type::object) return scalar(v, type);
  if (frames_.size() >= kMaxJsonDepth) return false;
  Frame f{};
  if (type == od::json_type::array) {
    od::array a;
    if (v.get_array().get(a) || a.begin().get(f.item) || a.end().get(f.itemEnd)) return false;
    f.object = false;
    builder_.beginArray();
  } else {
    od::object o;
    if (v.get_object().get(o) || o.begin().get(f.field) || o.end().get(f.fieldEnd)) return false;
    f.object = true;
    builder_.beginObject();
  }
  frames_.push_back(f);
  return true;
}

bool SimdReader::scalar(od::value& v, od::json_type type) {
  switch (type) {
    case od::json_type::string: {
      od::raw_json_string raw;
      if (v.get_raw_json_string().get(raw) || !strings_.decode(raw.raw(), end_)) return false;
      builder_.value(Value::string(strings_.view()));
      return true;
    }
    case od::json_type::number: {
      std::string_view token = v.raw_json_token();
      const char* stop;
      Value number;
      const char* tokenEnd = token.data() + token.size();
      if (readNumber(token.data(), tokenEnd, stop, number) != NumberStatus::Ok) return false;
      for (; stop < tokenEnd; ++stop)
        if (*stop != ' ' && *stop != '\t' && *stop != '\n' && *stop != '\r') return false;
      builder_.value(std::move(number));
      return true;
    }
    case od::json_type::boolean: {
      bool b;
      if (v.get_bool().get(b)) return false;
      builder_.value(Value::boolean(b));
      return true;
    }
    case od::json_type::null: {
      bool isNull = false;
      if (v.is_null().get(isNull) || !isNull) return false;
      builder_.value(Value::null());
      return true;
    }
    default: return false;
  }
}

bool readFast(std::string_view body, Value& out) {
  if (body.empty()) return false;
  simdjson::padded_string padded(body);
  od::parser parser;
  if (parser.allocate(body.size(), kMaxJsonDepth + 1)) return false;
  od::document doc;
  if (parser.iterate(padded).get(doc)) return false;
  SimdReader reader(padded.data() + body.size());
  return reader.read(doc, out);
}

// ---------------------------------------------------------------------------
// The strict reader: byte by byte, iterative, with located errors.

class StrictReader {
 public:
  // `text` is the whole input; reading starts at `start` (after a BOM).
  StrictReader(std::string_view text, size_t start)
      : text_(text), p_(text.data() + start), end_(text.data() + text.size()) {}
  Value read();

 private:
  [[noreturn]] void fail(const char* at, const std::string& message) const;
  [[noreturn]] void unexpected(const char* at) const;
  void skipWhitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool startValue();
  void readKey();
  void readString();
  void readNumber();
  void readLiteral();

  std::string_view text_;
  const char* p_;
  const char* end_;
  TreeBuilder builder_;
  KeyTable keys_;
  StringDecoder strings_;
};

void StrictReader::fail(const char* at, const std::string& message) const {
  size_t offset = size_t(at - text_.data());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text_[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  size_t column = offset - lineStart + 1;
  throw JsonError(message + " at line " + std::to_string(line) + ", column " +
                      std::to_string(column) + " (byte offset " + std::to_string(offset) + ")",
                  offset, line, column);
}

void StrictReader::unexpected(const char* at) const {
  if (at == end_) fail(at, "Unexpected end of input");
  auto c = static_cast<unsigned char>(*at);
  if (c >= 0x20 && c < 0x7F) fail(at, std::string("Unexpected character '") + char(c) + "'");
  if (c >= 0x80) {
    auto* u = reinterpret_cast<const unsigned char*>(at);
    size_t n = utf8SequenceLength(u, reinterpret_cast<const unsigned char*>(end_));
    if (n == 0) fail(at, "Invalid UTF-8");
    fail(at, "Unexpected character '" + std::string(at, n) + "'");
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", c);
  fail(at, std::string("Unexpected byte 0x") + hex);
}

Value StrictReader::read() {
  skipWhitespace();
  if (p_ == end_) fail(p_, "Empty document (no JSON value)");
  for (;;) {
    if (!startValue()) continue;
    // A value is complete: close containers until one wants another value.
    for (;;) {
      skipWhitespace();
      if (builder_.depth() == 0) {
        if (p_ != end_) fail(p_, "Unexpected text after the JSON value");
        return builder_.result();
      }
      bool object = builder_.inObject();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        if (object) readKey();
        break;
      }
      if (p_ < end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        builder_.end();
        continue;
      }
      if (p_ == end_) fail(p_, object ? "Unexpected end of input (unclosed object)"
                                      : "Unexpected end of input (unclosed array)");
      fail(p_, object ? "Expected ',' or '}'" : "Expected ',' or ']'");
    }
  }
}

// Reads a scalar or an empty container (true: the value is complete) or
// opens a non-empty container (false; for an object its first key is read).
bool StrictReader::startValue() {
  skipWhitespace();
  if (p_ == end_) unexpected(p_);
  char c = *p_;
  if (c == '[' || c == '{') {
    if (builder_.depth() >= kMaxJsonDepth)
      fail(p_, "Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    ++p_;
    skipWhitespace();
    if (c == '[') {
      builder_.beginArray();
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        builder_.end();
        return true;
      }
      return false;
    }
    builder_.beginObject();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      builder_.end();
      return true;
    }
    readKey();
    return false;
  }
  if (c == '"') readString();
  else if (c == '-' || (c >= '0' && c <= '9')) readNumber();
  else if (c == 't' || c == 'f' || c == 'n') readLiteral();
  else unexpected(p_);
  return true;
}

void StrictReader::readKey() {
  skipWhitespace();
  if (p_ == end_) fail(p_, "Unexpected end of input (unclosed object)");
  if (*p_ != '"') fail(p_, "Expected a string key");
  const char* open = p_;
  const char* after = strings_.decode(p_ + 1, end_);
  if (!after) fail(strings_.errorAt() == end_ ? open : strings_.errorAt(), strings_.error());
  std::string_view raw(open + 1, size_t(after - open - 2));
  const Key* k = keys_.find(raw);
  builder_.key(k ? *k : keys_.add(raw, strings_.view()));
  p_ = after;
  skipWhitespace();
  if (p_ == end_ || *p_ != ':') fail(p_, "Expected ':' after the key");
  ++p_;
}

void StrictReader::readString() {
  const char* open = p_;
  const char* after = strings_.decode(p_ + 1, end_);
  // An unterminated string is reported where it opens.
  if (!after) fail(strings_.errorAt() == end_ ? open : strings_.errorAt(), strings_.error());
  builder_.value(Value::string(strings_.view()));
  p_ = after;
}

void StrictReader::readNumber() {
  const char* stop;
  Value number;
  switch (orvane::readNumber(p_, end_, stop, number)) {
    case NumberStatus::Ok: break;
    case NumberStatus::Invalid: fail(p_, "Invalid number");
    case NumberStatus::TooLarge: {
      std::string shown(p_, std::min<size_t>(size_t(stop - p_), 40));
      if (size_t(stop - p_) > 40) shown += "...";
      fail(p_, "Number too large for a double: " + shown);
    }
  }
  builder_.value(std::move(number));
  p_ = stop;
}

void StrictReader::readLiteral() {
  static constexpr std::string_view kWords[] = {"true", "false", "null"};
  for (std::string_view w : kWords) {
    if (size_t(end_ - p_) >= w.size() && std::string_view(p_, w.size()) == w &&
        (size_t(end_ - p_) == w.size() || !std::isalnum(static_cast<unsigned char>(p_[w.size()])))) {
      builder_.value(w[0] == 'n' ? Value::null() : Value::boolean(w[0] == 't'));
      p_ += w.size();
      return;
    }
  }
  fail(p_, "Invalid literal (true, false or null expected)");
}

size_t bomLength(std::string_view text) {
  return text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// ---------------------------------------------------------------------------
// Writer.

// For ASCII: 0 = as is, 'u' = \u00XX, else the letter after the backslash.
constexpr auto kEscapes = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), used_(out.size()), pretty_(pretty) {}
  ~Writer() { out_.resize(used_); }
  void write(const Value& root);

 private:
  struct Frame {
    const Value* container;
    size_t next;
  };

  char* room(size_t n) {
    if (out_.size() - used_ < n) out_.resize(std::max(out_.size() * 2, used_ + n + 4096));
    return out_.data() + used_;
  }
  void put(char c) { *room(1) = c; ++used_; }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  void newline(size_t depth) {
    char* p = room(depth + 1);
    *p = '\n';
    std::memset(p + 1, '\t', depth);
    used_ += depth + 1;
  }
  void scalar(const Value& v);
  void real(double x);
  void string(StringView s);
  // Writes v, or opens it when it is a non-empty container.
  void item(const Value& v);

  std::string& out_;
  size_t used_;
  bool pretty_;
  std::vector<Frame> stack_;
};

void Writer::write(const Value& root) {
  item(root);
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    const Value& c = *f.container;
    bool object = c.isObject();
    size_t size = object ? c.asObject().size() : c.asArray().size();
    if (f.next == size) {
      stack_.pop_back();
      if (pretty_) newline(stack_.size());
      put(object ? '}' : ']');
      continue;
    }
    if (f.next > 0) put(',');
    if (pretty_) newline(stack_.size());
    size_t i = f.next++;
    if (object) {
      const Object::Member& m = c.asObject().at(i);
      string(m.key.view());
      put(pretty_ ? std::string_view(": ") : std::string_view(":"));
      item(m.value);
    } else {
      item(c.asArray()[i]);
    }
  }
}

void Writer::item(const Value& v) {
  if (v.isArray() || v.isObject()) {
    bool empty = v.isArray() ? v.asArray().empty() : v.asObject().empty();
    put(v.isArray() ? '[' : '{');
    if (empty) put(v.isArray() ? ']' : '}');
    else stack_.push_back({&v, 0});
    return;
  }
  scalar(v);
}

void Writer::scalar(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Boolean: put(v.asBoolean() ? std::string_view("true") : std::string_view("false")); break;
    case ValueKind::Integer: {
      char* p = room(24);
      used_ += size_t(std::to_chars(p, p + 24, v.asInteger()).ptr - p);
      break;
    }
    case ValueKind::Real: real(v.asReal()); break;
    case ValueKind::String: string(v.asString()); break;
    // Function values and regular expressions as their text form, so the
    // output stays JSON and shows what they were.
    case ValueKind::Function:
    case ValueKind::Regex: string(v.asHeap()->toString()); break;
    default: put("null"); break;
  }
}

void Writer::real(double x) {
  if (!std::isfinite(x)) {
    put("null");  // JSON has no NaN or infinities
    return;
  }
  double a = std::fabs(x);
  // Below 2^53 fixed notation has the same shortest digits as realText;
  // above it, fixed would print the binary value's exact integer digits.
  if (a == 0 || (a >= 1e-6 && a < 9007199254740992.0)) {
    char* p = room(40);
    char* e = std::to_chars(p, p + 40, x, std::chars_format::fixed).ptr;
    bool point = std::memchr(p, '.', size_t(e - p)) != nullptr;
    used_ += size_t(e - p);
    if (!point) put(".0");
    return;
  }
  put(realText(x, true));
}

void Writer::string(StringView s) {
  char* start = room(s.size() * 6 + 2);
  char* p = start;
  *p++ = '"';
  const char16_t* u = s.data();
  const char16_t* end = u + s.size();
  while (u < end) {
    char32_t c = *u++;
    if (c < 0x80) {
      char e = kEscapes[c];
      if (!e) {
        *p++ = char(c);
      } else if (e != 'u') {
        *p++ = '\\';
        *p++ = e;
      } else {
        std::memcpy(p, "\\u00", 4);
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 15];
        p += 6;
      }
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && u < end && *u >= 0xDC00 && *u <= 0xDFFF) {
        char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*u++ - 0xDC00);
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
      } else {
        // A lone surrogate has no UTF-8 form; the escape keeps it.
        *p++ = '\\';
        *p++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHex[(c >> shift) & 15];
      }
    } else {
      *p++ = char(0xE0 | (c >> 12));
      *p++ = char(0x80 | ((c >> 6) & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    }
  }
  *p++ = '"';
  used_ += size_t(p - start);
}

}  // namespace

Value parseJson(std::string_view utf8) {
  size_t start = bomLength(utf8);
  Value out;
  if (readFast(utf8.substr(start), out)) return out;
  return StrictReader(utf8, start).read();
}

namespace detail {

Value parseJsonStrict(std::string_view utf8) { return StrictReader(utf8, bomLength(utf8)).read(); }

}  // namespace detail

void writeJson(std::string& out, const Value& value, JsonStyle style) {
  Writer(out, style == JsonStyle::Pretty).write(value);
}

std::string writeJson(const Value& value, JsonStyle style) {
  std::string out;
  writeJson(out, value, style);
  return out;
}

}  // namespace orvane
