/*
 * Cuts UTF-16 source into tokens on demand: each nextToken() call skips blanks and comments,
 * chooses a token by its first code unit and leaves index_ just past it for the next call. The
 * scan methods move that same index_, so tokens come strictly in text order. A "/" is handed out
 * as a plain slash; scanRegex() picks up right behind it and so has to run before another token is
 * taken. Number texts are checked during scanning, with the same conversion that decimalValue()
 * offers to other code.
 */
#include "parser/tokenizer.h"

#include <charconv>
#include <cmath>
#include <string>

#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Every code unit above 127 counts, so both halves of a surrogate pair pass and a name may hold
// characters outside the basic plane without any decoding.
bool isNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 127;
}

bool isNameChar(char16_t c) { return isNameStart(c) || isDigit(c); }

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

struct Keyword {
  StringView text;
  TokenType type;
};

// Compared exactly and against the whole word: "True" and "index" remain names. The last entry
// lets the single letter λ stand for "function"; since it is also a name character, "λx" is one
// name.
constexpr Keyword kKeywords[] = {
    {u"true", TokenType::trueKeyword},
    {u"false", TokenType::falseKeyword},
    {u"null", TokenType::nullKeyword},
    {u"and", TokenType::andKeyword},
    {u"or", TokenType::orKeyword},
    {u"in", TokenType::inKeyword},
    {u"function", TokenType::functionKeyword},
    {u"\u03BB", TokenType::functionKeyword},
};

// Decimal exponent of the literal's leading digit plus one, saturated; used
// only to tell overflow from underflow once conversion reports a range error.
int64_t decimalMagnitude(const std::string& s) {
  size_t i = 0;
  int64_t integerDigits = 0, fractionZeros = 0;
  bool nonZero = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!nonZero && s[i] == '0') continue;
    nonZero = true;
    ++integerDigits;
  }
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Once a nonzero digit is seen, further fraction digits cannot move the leading one.
      // "0.001e-400" gives -2 - 400 = -402, an underflow; "1e400" gives 1 + 400 = 401, an
      // overflow.
      if (nonZero) continue;
      if (s[i] == '0')
        ++fractionZeros;
      else
        nonZero = true;
    }
  int64_t exponent = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Digits past the cap are still consumed but no longer added, so an exponent of any length
    // cannot overflow the integer.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
  }
  return (integerDigits > 0 ? integerDigits : -fractionZeros) + (negative ? -exponent : exponent);
}

}  // namespace

// Gives no value for text that is not entirely one finite decimal number, or that is too large for
// a double; a magnitude too small for a double becomes 0.
std::optional<double> decimalValue(StringView text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) {
    // Must come before the narrowing below: U+0131 cut to eight bits would be 0x31, the digit "1".
    if (c > 127) return std::nullopt;
    ascii.push_back(char(c));
  }
  double value = 0;
  const char* end = ascii.data() + ascii.size();
  auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
  // from_chars stops at the first character it cannot use, so "1e" ends after the "1" and is
  // refused here. On a range error it still reports the end of the number, which lets such texts
  // reach the next check.
  if (ptr != end || ascii.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range)
    return decimalMagnitude(ascii) > 0 ? std::nullopt : std::optional<double>(0.0);
  // from_chars also accepts the words "inf" and "nan"; the finite test turns them away.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Tokenizer::Tokenizer(StringView source) : source_(source) {}

// Past the end this gives NUL, which a source may also contain as a real character, so loops test
// atEnd() rather than rely on this value.
char16_t Tokenizer::peek(size_t ahead) const {
  size_t i = index_ + ahead;
  return i < source_.size() ? source_[i] : u'\0';
}

void Tokenizer::skipWhitespaceAndComments() {
  while (!atEnd()) {
    char16_t c = source_[index_];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      ++index_;
    } else if (c == u'/' && peek(1) == u'*') {
      // The closing "*/" must start after the opening "/*", so "/*/" stays open.
      size_t close = source_.find(u"*/", index_ + 2);
      index_ = close == String::npos ? source_.size() : close + 2;
    } else {
      return;
    }
  }
}

// Moves index_ relative to p, not to its current value, so p has to be the token's first
// character.
Token Tokenizer::single(TokenType type, size_t p, size_t length) {
  index_ = p + length;
  return Token{type, source_.substr(p, length), int64_t(p)};
}

Token Tokenizer::nextToken() {
  skipWhitespaceAndComments();
  // index_ stays at the end, so further calls keep returning eof at the same position.
  if (atEnd()) return Token{TokenType::eof, String(), int64_t(index_)};
  size_t p = index_;
  char16_t c = source_[p];
  char16_t next = peek(1);
  switch (c) {
    case u'.': return next == u'.' ? single(TokenType::range, p, 2) : single(TokenType::dot, p, 1);
    case u',': return single(TokenType::comma, p, 1);
    case u';': return single(TokenType::semicolon, p, 1);
    case u'(': return single(TokenType::leftParen, p, 1);
    case u')': return single(TokenType::rightParen, p, 1);
    case u'[': return single(TokenType::leftBracket, p, 1);
    case u']': return single(TokenType::rightBracket, p, 1);
    case u'{': return single(TokenType::leftBrace, p, 1);
    case u'}': return single(TokenType::rightBrace, p, 1);
    case u'+': return single(TokenType::plus, p, 1);
    case u'-': return single(TokenType::minus, p, 1);
    case u'/': return single(TokenType::slash, p, 1);
    case u'%': return single(TokenType::percent, p, 1);
    case u'&': return single(TokenType::ampersand, p, 1);
    case u'^': return single(TokenType::caret, p, 1);
    case u'@': return single(TokenType::at, p, 1);
    case u'#': return single(TokenType::hash, p, 1);
    case u'=': return single(TokenType::equals, p, 1);
    case u'|': return single(TokenType::pipe, p, 1);
    case u'*':
      return next == u'*' ? single(TokenType::descendent, p, 2) : single(TokenType::star, p, 1);
    case u'~':
      return next == u'>' ? single(TokenType::chain, p, 2) : single(TokenType::tilde, p, 1);
    case u'!':
      // "!" exists only as part of "!=", so alone it is an error.
      if (next == u'=') return single(TokenType::notEquals, p, 2);
      throw JsonataException::unexpectedToken("!", int64_t(p));
    case u'<':
      return next == u'=' ? single(TokenType::lessEquals, p, 2) : single(TokenType::lessThan, p, 1);
    case u'>':
      return next == u'=' ? single(TokenType::greaterEquals, p, 2)
                          : single(TokenType::greaterThan, p, 1);
    case u':':
      return next == u'=' ? single(TokenType::assign, p, 2) : single(TokenType::colon, p, 1);
    case u'?':
      if (next == u':') return single(TokenType::defaultOp, p, 2);
      if (next == u'?') return single(TokenType::coalesce, p, 2);
      return single(TokenType::questionMark, p, 1);
    case u'"':
    case u'\'': return scanString(p, c);
    case u'`': return scanQuotedName(p);
    case u'$': return scanVariable(p);
    default: break;
  }
  if (isDigit(c)) return scanNumber(p);
  if (isNameStart(c)) return scanName(p);
  // Only ASCII characters get this far, since anything above 127 starts a name; one code unit is
  // therefore the whole character.
  throw JsonataException::unexpectedToken(toUtf8(StringView(&source_[p], 1)), int64_t(p));
}

// Uses the same character tests and keyword list as scanName(), so a text accepted here is read
// back as a single name token. Both have to change together.
bool isBareName(StringView text) {
  if (text.empty() || !isNameStart(text[0])) return false;
  for (char16_t c : text)
    if (!isNameChar(c)) return false;
  for (const Keyword& k : kKeywords)
    if (text == k.text) return false;
  return true;
}

Token Tokenizer::scanName(size_t p) {
  size_t end = p;
  while (end < source_.size() && isNameChar(source_[end])) ++end;
  index_ = end;
  StringView text(source_.data() + p, end - p);
  for (const Keyword& k : kKeywords)
    if (text == k.text) return Token{k.type, String(text), int64_t(p)};
  return Token{TokenType::name, String(text), int64_t(p)};
}

// Keywords are not looked up, so "$and" is a variable, and a digit may come first, as in "$1". A
// lone "$" yields an empty value, while "$$" keeps both signs to stay distinct from it.
Token Tokenizer::scanVariable(size_t p) {
  index_ = p + 1;
  if (peek() == u'$') {
    ++index_;
    return Token{TokenType::variable, u"$$", int64_t(p)};
  }
  size_t start = index_;
  while (!atEnd() && isNameChar(source_[index_])) ++index_;
  return Token{TokenType::variable, source_.substr(start, index_ - start), int64_t(p)};
}

// The content is taken verbatim up to the next backtick, with no escapes, so such a name cannot
// contain a backtick. Keywords lose their meaning here: `and` is an ordinary name.
Token Tokenizer::scanQuotedName(size_t p) {
  size_t close = source_.find(u'`', p + 1);
  if (close == String::npos)
    throw JsonataException("S0105", "Quoted name not terminated", int64_t(p));
  index_ = close + 1;
  return Token{TokenType::name, source_.substr(p + 1, close - p - 1), int64_t(p)};
}

Token Tokenizer::scanNumber(size_t p) {
  size_t i = p;
  auto digits = [&] {
    while (i < source_.size() && isDigit(source_[i])) ++i;
  };
  digits();
  // A dot followed by another dot belongs to the range operator: "1..5" gives 1, "..", 5. Any
  // other dot is taken into the number, even with no digit after it.
  if (i < source_.size() && source_[i] == u'.' &&
      !(i + 1 < source_.size() && source_[i + 1] == u'.')) {
    ++i;
    digits();
  }
  if (i < source_.size() && (source_[i] == u'e' || source_[i] == u'E')) {
    ++i;
    if (i < source_.size() && (source_[i] == u'+' || source_[i] == u'-')) ++i;
    digits();
  }
  index_ = i;
  String text = source_.substr(p, i - p);
  // Catches both an overflow such as "1e999" and an exponent without digits such as "1e"; both
  // raise S0102.
  if (!decimalValue(text))
    throw JsonataException("S0102", "Number out of range: " + toUtf8(text), int64_t(p));
  return Token{TokenType::number, std::move(text), int64_t(p)};
}

Token Tokenizer::scanString(size_t p, char16_t quote) {
  index_ = p + 1;
  String content;
  for (;;) {
    if (atEnd()) throw JsonataException::unterminatedString(int64_t(p));
    char16_t c = source_[index_++];
    if (c == quote) return Token{TokenType::string, std::move(content), int64_t(p)};
    if (c != u'\\') {
      content.push_back(c);
      continue;
    }
    // appendEscape() reads the next character without a bounds check, so a backslash that ends the
    // source must be stopped here.
    if (atEnd()) throw JsonataException::unterminatedString(int64_t(p));
    appendEscape(content, p);
  }
}

// Reads the escape whose backslash was just taken.
void Tokenizer::appendEscape(String& out, size_t quotePosition) {
  size_t at = index_;
  char16_t e = source_[index_++];
  switch (e) {
    case u'n': out.push_back(u'\n'); return;
    case u'r': out.push_back(u'\r'); return;
    case u't': out.push_back(u'\t'); return;
    case u'b': out.push_back(u'\b'); return;
    case u'f': out.push_back(u'\f'); return;
    case u'\\':
    case u'/':
    case u'"':
    case u'\'': out.push_back(e); return;
    case u'u': break;
    default: {
      // A surrogate pair after the backslash is one character to the reader.
      bool pair = e >= 0xD800 && e <= 0xDBFF && !atEnd() && source_[index_] >= 0xDC00 &&
                  source_[index_] <= 0xDFFF;
      std::string shown = toUtf8(StringView(&source_[at], pair ? 2 : 1));
      throw JsonataException("S0103", "Unsupported escape sequence: \\" + shown, int64_t(at));
    }
  }
  // Running out of source counts as an unterminated string, reported at the opening quote. This
  // check also keeps the loop below within bounds.
  if (source_.size() - index_ < 4)
    throw JsonataException::unterminatedString(int64_t(quotePosition));
  char16_t unit = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = hexDigit(source_[index_ + k]);
    if (d < 0) throw JsonataException("S0104", "Invalid unicode escape sequence", int64_t(index_));
    // For "00e9" the value goes 0, 0, 14, then 14 * 16 + 9 = 233. Each escape adds one code unit,
    // so a character outside the basic plane takes two escapes in a row, which join up in the
    // output.
    unit = char16_t(unit * 16 + d);
  }
  index_ += 4;
  out.push_back(unit);
}

// Expects index_ just after the opening slash, whose position the caller passes in. The value is
// the pattern, a slash and the flags; because flags are only letters, the last slash is the
// divider even when the pattern holds others.
Token Tokenizer::scanRegex(int64_t position) {
  String pattern;
  bool inClass = false, escaped = false;
  while (!atEnd()) {
    char16_t c = source_[index_++];
    // The backslash is kept with its character, so the pattern keeps its escapes; an escaped "/"
    // does not end it and an escaped "[" opens no class.
    if (escaped) {
      pattern.push_back(u'\\');
      pattern.push_back(c);
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == u'[') {
      pattern.push_back(c);
      inClass = true;
    } else if (c == u']' && inClass) {
      pattern.push_back(c);
      // Inside a class a slash is plain text: "/[/]a/i" ends at the third slash and yields
      // "[/]a/i".
      inClass = false;
    } else if (c == u'/' && !inClass) {
      pattern.push_back(u'/');
      while (!atEnd() && (peek() == u'i' || peek() == u'm' || peek() == u's' || peek() == u'g'))
        pattern.push_back(source_[index_++]);
      return Token{TokenType::regex, std::move(pattern), position};
    } else {
      pattern.push_back(c);
    }
  }
  throw JsonataException::unterminatedRegex(position);
}

}  // namespace orvane
