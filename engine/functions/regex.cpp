/*
 * Rewrites ECMAScript patterns into PCRE2 syntax, compiles them and searches UTF-16 text with the
 * result. compile() reads the flags, has Translator scan the groups and rewrite the pattern in a
 * single recursive descent, then hands the output to PCRE2; errors from either stage are reported
 * at offsets in the user's pattern. Matching works on single 16-bit units, without PCRE2's UTF or
 * caseless modes. For "i", pattern and subject are both mapped through one shared case table, so
 * the two mappings must stay in step. Searches borrow per-thread match data, and their results
 * must be read before that thread searches again.
 */
#include "functions/regex.h"

#include "evaluator/memory_budget.h"
#include "functions/function_support.h"

#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>

#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

// Generous for real work, small enough that (a+)+$ on a few dozen "a"s gives
// up within a fraction of a second. The depth and heap limits only bind the
// interpreter, which runs where the JIT is not available.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
// The JIT stack is reserved address space, committed as it is used; a loop
// over a group needs some 20 bytes per iteration, so this covers subjects of
// several million code units.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 256 * 1024 * 1024;
// Bounds the recursion disjunction(), alternative(), term(), group(), so a long run of "(" ends in
// a syntax error and not in stack exhaustion.
constexpr size_t kMaxGroupNesting = 250;
// Each source group yields one parenthesis, and a quantified lookahead one more, so 250 levels
// give at most 500; a multiline anchor in the innermost group makes 501.
constexpr uint32_t kPcre2NestLimit = 1000;  // room for the parentheses the rewriting adds

// The rewritten pattern writes every non-alphanumeric unit as \uHHHH
// (ALT_BSUX), empty and full sets as [] and [^] (ALLOW_EMPTY_CLASS) and
// "$" only without "m" (DOLLAR_ENDONLY: the very end).
constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;

// The number of UTF-16 code units: the size of the case tables and the exclusive upper bound of a
// UnitSet.
constexpr size_t kUnits = 0x10000;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isOctalDigit(char16_t c) { return c >= u'0' && c <= u'7'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
int hexValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A code unit as the \uHHHH escape of ALT_BSUX.
std::array<char16_t, 6> escapedUnit(char16_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {u'\\', u'u', char16_t(kHex[c >> 12]), char16_t(kHex[(c >> 8) & 15]),
          char16_t(kHex[(c >> 4) & 15]), char16_t(kHex[c & 15])};
}

std::string pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  // PCRE2 returns a negative value for a code it has no text for; the number itself is then shown.
  // Its messages are ASCII, so narrowing each unit loses nothing.
  if (pcre2_get_error_message(code, buffer, 256) < 0) return "error " + std::to_string(code);
  std::string text;
  for (const PCRE2_UCHAR* p = buffer; *p; ++p) text.push_back(static_cast<char>(*p));
  return text;
}

// The literal as error messages show it; a long pattern is cut short.
std::string literalText(StringView pattern, StringView flags) {
  constexpr size_t kShown = 80;
  std::string text = "/";
  if (pattern.size() <= kShown) {
    text += toUtf8(pattern);
  } else {
    // Cutting after a lead surrogate would split a pair and hand toUtf8 half a character, so the
    // cut moves one unit back, from 80 to 79.
    size_t cut = U16_IS_LEAD(pattern[kShown - 1]) ? kShown - 1 : kShown;
    text += toUtf8(pattern.substr(0, cut)) + "...";
  }
  return text + "/" + toUtf8(flags);
}

PlainError invalidPattern(StringView pattern, StringView flags, const std::string& reason,
                          size_t offset) {
  return PlainError("Invalid regular expression " + literalText(pattern, flags) + ": " + reason +
                    " at offset " + std::to_string(offset));
}

// ECMAScript's case canonicalization for "i" without Unicode mode: a unit's
// full upper-case mapping when that is a single unit and does not turn a
// non-ASCII unit into an ASCII one; otherwise the unit itself. `next` links
// the units sharing a canonical form into a cycle.
struct CaseTable {
  char16_t canon[kUnits];
  char16_t next[kUnits];
  std::vector<char16_t> cased;  // the units with an equivalent, ascending
};

char16_t canonicalize(char16_t unit) {
  // A surrogate is half a character and has no case mapping of its own.
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  UChar upper[4];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToUpper(upper, 4, &unit, 1, "", &status);
  // Sharp s (U+00DF) upper-cases to the two units "SS" and so keeps its own value.
  if (U_FAILURE(status) || length != 1) return unit;
  // Dotless i (U+0131) upper-cases to "I". Without this test /i/i would match it, and the
  // ASCII-only sets for \w and \b would no longer agree with the mapped subject.
  if (unit >= 128 && upper[0] < 128) return unit;
  return upper[0];
}

std::unique_ptr<CaseTable> buildCaseTable() {
  auto table = std::make_unique<CaseTable>();
  // For each canonical form, the first and the latest unit seen with it; -1 means none yet.
  std::vector<int32_t> head(kUnits, -1), tail(kUnits, -1);
  for (size_t u = 0; u < kUnits; ++u) {
    char16_t c = canonicalize(static_cast<char16_t>(u));
    table->canon[u] = c;
    table->next[u] = static_cast<char16_t>(u);
    if (head[c] < 0) head[c] = static_cast<int32_t>(u);
    else table->next[tail[c]] = static_cast<char16_t>(u);
    tail[c] = static_cast<int32_t>(u);
  }
  // Closes each chain into a cycle. U+00B5, U+039C and U+03BC share the form U+039C, so the links
  // run 00B5, 039C, 03BC and back to 00B5. A unit with no equivalent links to itself.
  for (size_t c = 0; c < kUnits; ++c)
    if (head[c] >= 0) table->next[tail[c]] = static_cast<char16_t>(head[c]);
  for (size_t u = 0; u < kUnits; ++u)
    if (table->next[u] != u) table->cased.push_back(static_cast<char16_t>(u));
  return table;
}

const CaseTable& caseTable() {
  // Built once, on first use; C++ makes this initialization thread-safe, and the table is only
  // read afterwards.
  static const std::unique_ptr<CaseTable> table = buildCaseTable();
  return *table;
}

// A set of code units as ascending, disjoint, non-adjacent ranges.
class UnitSet {
 public:
  // Both ends are inclusive. They are 32 bits wide so that last + 1 is 0x10000 after the final
  // unit and does not wrap to 0.
  struct Range {
    uint32_t first, last;
  };

  UnitSet() = default;
  UnitSet(std::initializer_list<Range> ranges) : ranges_(ranges) { normalize(); }
  static UnitSet all() { return {{0, kUnits - 1}}; }

  const std::vector<Range>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }
  bool isAll() const { return ranges_.size() == 1 && ranges_[0].first == 0 && ranges_[0].last == kUnits - 1; }
  bool isSingle() const { return ranges_.size() == 1 && ranges_[0].first == ranges_[0].last; }

  void add(uint32_t first, uint32_t last) {
    ranges_.push_back({first, last});
    normalize();
  }
  UnitSet& operator|=(const UnitSet& other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalize();
    return *this;
  }
  // Collects the gaps between the ranges, which relies on their being sorted and disjoint. The
  // gaps come out in order and never touch, so no normalize() is needed. Digits 30-39 give 0-2F
  // and 3A-FFFF; the empty set gives the full one.
  UnitSet operator~() const {
    UnitSet complement;
    uint32_t next = 0;
    for (const Range& r : ranges_) {
      if (r.first > next) complement.ranges_.push_back({next, r.first - 1});
      next = r.last + 1;
    }
    if (next < kUnits) complement.ranges_.push_back({next, kUnits - 1});
    return complement;
  }

  // Every unit that is case-equivalent to a member.
  UnitSet caseClosure() const {
    const CaseTable& table = caseTable();
    // Equivalents are added to a copy because the loop is still walking this set's own ranges.
    UnitSet closed = *this;
    for (const Range& r : ranges_) {
      // Jumps straight to the cased units within the range, so a wide range costs only as much as
      // the cased units it holds.
      auto u = std::lower_bound(table.cased.begin(), table.cased.end(), r.first);
      for (; u != table.cased.end() && *u <= r.last; ++u)
        for (char16_t v = table.next[*u]; v != *u; v = table.next[v]) closed.ranges_.push_back({v, v});
    }
    closed.normalize();
    return closed;
  }

 private:
  // Restores the class invariant after each change. Sorting by first end lets one pass merge in
  // place, since the write index never overtakes the read position. Ranges that merely touch are
  // joined too: a-c and d-f become a-f, which isAll() and isSingle() depend on when they test for
  // one range.
  void normalize() {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    size_t out = 0;
    for (const Range& r : ranges_) {
      if (out > 0 && r.first <= ranges_[out - 1].last + 1)
        ranges_[out - 1].last = std::max(ranges_[out - 1].last, r.last);
      else
        ranges_[out++] = r;
    }
    ranges_.resize(out);
  }

  std::vector<Range> ranges_;
};

UnitSet lineTerminatorSet() { return {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}}; }

// ECMAScript's WhiteSpace and LineTerminator units.
UnitSet spaceSet() {
  return {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
          {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}

UnitSet wordSet() { return {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}}; }

// The set of a class escape letter (d, D, s, S, w, W).
UnitSet classEscapeSet(char16_t letter) {
  switch (letter) {
    case u'd': return {{u'0', u'9'}};
    case u'D': return ~UnitSet{{u'0', u'9'}};
    case u's': return spaceSet();
    case u'S': return ~spaceSet();
    case u'w': return wordSet();
    // Stands for "W"; callers check isClassEscapeLetter() first, so no other letter gets here.
    default: return ~wordSet();
  }
}

bool isClassEscapeLetter(char16_t c) {
  return c == u'd' || c == u'D' || c == u's' || c == u'S' || c == u'w' || c == u'W';
}

// Thrown by Translator with an offset into the source pattern; CompiledPattern::compile() catches
// it and adds the pattern and flags to the message.
struct SyntaxProblem {
  std::string reason;
  size_t offset;
};

// A capture group name: ECMAScript identifier characters, with \uHHHH and
// \u{H...} escapes. `pos` is just past "<"; on success it is just past ">".
std::optional<String> readGroupName(StringView p, size_t& pos) {
  String name;
  size_t i = pos;
  while (i < p.size() && p[i] != u'>') {
    char32_t cp;
    if (p[i] == u'\\') {
      if (i + 1 >= p.size() || p[i + 1] != u'u') return std::nullopt;
      i += 2;
      uint32_t value = 0;
      if (i < p.size() && p[i] == u'{') {
        size_t digits = 0;
        for (++i; i < p.size() && hexValue(p[i]) >= 0; ++i, ++digits) {
          value = value * 16 + static_cast<uint32_t>(hexValue(p[i]));
          // Testing after every digit also prevents overflow: a value of at most 0x10FFFF times 16
          // still fits in 32 bits, however many digits follow.
          if (value > 0x10FFFF) return std::nullopt;
        }
        if (digits == 0 || i >= p.size() || p[i] != u'}') return std::nullopt;
        ++i;
      } else {
        for (size_t k = 0; k < 4; ++k, ++i) {
          if (i >= p.size() || hexValue(p[i]) < 0) return std::nullopt;
          value = value * 16 + static_cast<uint32_t>(hexValue(p[i]));
        }
      }
      cp = value;
    } else if (U16_IS_LEAD(p[i]) && i + 1 < p.size() && U16_IS_TRAIL(p[i + 1])) {
      cp = U16_GET_SUPPLEMENTARY(p[i], p[i + 1]);
      i += 2;
    } else {
      cp = p[i++];
    }
    // The first character has stricter rules than the rest: "a1" is a name, "1a" is not.
    bool ok = name.empty()
                  ? (cp == U'$' || cp == U'_' || u_hasBinaryProperty(cp, UCHAR_ID_START))
                  : (cp == U'$' || cp == 0x200C || cp == 0x200D ||
                     u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE));
    if (!ok) return std::nullopt;
    if (cp > 0xFFFF) {
      name.push_back(static_cast<char16_t>(U16_LEAD(cp)));
      name.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    } else {
      name.push_back(static_cast<char16_t>(cp));
    }
  }
  // Either "<>" or a name that runs to the end of the pattern without ">".
  if (name.empty() || i >= p.size()) return std::nullopt;
  pos = i + 1;
  return name;
}

// The capturing groups of a pattern, counted before the rewriting because
// whether "\2" is a back-reference depends on the groups of the whole pattern.
struct GroupScan {
  size_t count = 0;
  std::vector<std::pair<String, size_t>> names;  // name, group number
};

// Numbers the groups by their opening parentheses, from left to right, as PCRE2 will. Escaped
// units and class contents are skipped because a "(" there is literal. In "(a)(?:b)(?<y>c)[(]" the
// count is 2 and y is group 2.
GroupScan scanGroups(StringView p) {
  GroupScan scan;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == u'\\') {
      ++i;
    } else if (p[i] == u'[') {
      for (++i; i < p.size() && p[i] != u']'; ++i)
        if (p[i] == u'\\') ++i;
    } else if (p[i] == u'(') {
      if (i + 1 < p.size() && p[i + 1] == u'?') {
        if (i + 3 < p.size() && p[i + 2] == u'<' && p[i + 3] != u'=' && p[i + 3] != u'!') {
          ++scan.count;
          size_t pos = i + 3;
          // A malformed name is left out here without an error; group() reports it when the
          // rewriting reaches it.
          if (auto name = readGroupName(p, pos)) scan.names.emplace_back(*name, scan.count);
        }
      } else {
        ++scan.count;
      }
    }
  }
  return scan;
}

// Rewrites an ECMAScript pattern into PCRE2 syntax (see regex.h). Keeps, for
// each unit of the output, the offset in the source it came from, so PCRE2's
// errors can point into the pattern the user wrote.
class Translator {
 public:
  Translator(StringView pattern, bool ignoreCase, bool multiline, bool dotAll)
      : p_(pattern), ignoreCase_(ignoreCase), multiline_(multiline), dotAll_(dotAll),
        groups_(scanGroups(pattern)) {}

  // The descent stops at the end of the pattern or at a ")" that no open group claims, so anything
  // left over is a stray parenthesis.
  String run() {
    disjunction();
    if (pos_ < p_.size()) fail("unmatched closing parenthesis", pos_);
    return out_;
  }

  // An error at or beyond the end of the output maps to the end of the source pattern. Only
  // meaningful after run().
  size_t sourceOffset(size_t outOffset) const {
    return outOffset < origin_.size() ? origin_[outOffset] : p_.size();
  }

 private:
  [[noreturn]] void fail(const std::string& reason, size_t offset) const {
    throw SyntaxProblem{reason, offset};
  }
  bool more() const { return pos_ < p_.size(); }
  bool at(char16_t c) const { return pos_ < p_.size() && p_[pos_] == c; }

  // Appends to both buffers so that origin_ keeps exactly one entry for each unit of out_.
  void emit(StringView text, size_t source) {
    out_.append(text);
    origin_.insert(origin_.end(), text.size(), source);
  }
  void emitEscaped(char16_t c, size_t source) {
    std::array<char16_t, 6> escaped = escapedUnit(c);
    emit(StringView(escaped.data(), escaped.size()), source);
  }
  void emitUnit(char16_t c, size_t source) {
    if (isAsciiLetter(c) || isDigit(c)) emit(StringView(&c, 1), source);
    else emitEscaped(c, source);
  }
  // With "i" the canonical unit is written, because the subject is mapped the same way in
  // canonicalSubject() and PCRE2 then compares exactly.
  void emitLiteral(char16_t c, size_t source) {
    emitUnit(ignoreCase_ ? caseTable().canon[c] : c, source);
  }
  void emitSet(const UnitSet& set, size_t source);

  void disjunction() {
    alternative();
    while (at(u'|')) {
      emit(u"|", pos_++);
      alternative();
    }
  }
  // Stops in front of "|" or ")" without consuming it; disjunction(), group() or run() decides
  // what it means. No terms at all is a valid, empty alternative.
  void alternative() {
    while (more() && !at(u'|') && !at(u')')) term();
  }
  void term();
  // Lookbehinds are not quantifiable. A lookahead is, but needs an extra group around it; see
  // quantifier().
  struct GroupKind {
    bool quantifiable;
    bool lookahead;
  };
  GroupKind group();
  bool atomEscape();  // false for the assertions \b and \B
  char16_t characterEscape(bool inClass);
  void characterClass();
  // One member of a class: either a whole set such as \d, held in `set`, or a single unit in
  // `unit`.
  struct ClassAtom {
    bool isSet = false;
    char16_t unit = 0;
    UnitSet set;
  };
  ClassAtom classAtom();
  void namedBackReference(size_t start);

  // A parsed {n}, {n,} or {n,m}; `end` is the index just past the closing brace.
  struct Braces {
    uint64_t min = 0;
    std::optional<uint64_t> max;  // nullopt for {n,}
    size_t end = 0;
  };
  std::optional<Braces> bracesAt(size_t i) const;
  bool quantifierAt(size_t i) const {
    return i < p_.size() &&
           (p_[i] == u'*' || p_[i] == u'+' || p_[i] == u'?' || (p_[i] == u'{' && bracesAt(i)));
  }
  void quantifier(size_t atomOut, bool wrap);
  // Called after assertions that may not be repeated, so "^*" and "\b+" are errors.
  void noQuantifier() const {
    if (quantifierAt(pos_)) fail("quantifier does not follow a repeatable item", pos_);
  }

  StringView p_;
  bool ignoreCase_, multiline_, dotAll_;
  GroupScan groups_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  std::vector<String> namesSeen_;
  String out_;
  std::vector<size_t> origin_;
};

void Translator::emitSet(const UnitSet& set, size_t source) {
  // An empty set still has to be written: [] matches nothing, whereas writing no output at all
  // would match the empty string.
  if (set.empty()) return emit(u"[]", source);
  if (set.isAll()) return emit(u"[^]", source);
  if (set.isSingle()) return emitUnit(static_cast<char16_t>(set.ranges()[0].first), source);
  // Written as a negated class when that is shorter (e.g. ".").
  UnitSet complement = ~set;
  bool negate = complement.ranges().size() < set.ranges().size();
  emit(negate ? u"[^" : u"[", source);
  // Inside a class every unit is written escaped, so "]", "^" and "-" need
  // no thought.
  for (auto [first, last] : (negate ? complement : set).ranges()) {
    emitEscaped(static_cast<char16_t>(first), source);
    if (last != first) {
      // Two neighbouring units are written side by side; a dash is needed only when something lies
      // between them.
      if (last > first + 1) emit(u"-", source);
      emitEscaped(static_cast<char16_t>(last), source);
    }
  }
  emit(u"]", source);
}

// Decides whether "{" at i starts a quantifier, without moving pos_. "{2}" gives min and max 2,
// "{2,}" leaves max unset, and "{,3}" or "{x}" gives nullopt, so that term() takes the brace as a
// literal.
std::optional<Translator::Braces> Translator::bracesAt(size_t i) const {
  auto number = [&](size_t& k, uint64_t& value) {
    size_t begin = k;
    value = 0;
    // Clamping at each digit keeps value * 10 + 9 within 64 bits however long the number is.
    for (; k < p_.size() && isDigit(p_[k]); ++k)
      value = std::min<uint64_t>(value * 10 + (p_[k] - u'0'), UINT32_MAX);
    return k > begin;
  };
  Braces b;
  size_t k = i + 1;
  if (!number(k, b.min)) return std::nullopt;
  if (k < p_.size() && p_[k] == u',') {
    ++k;
    uint64_t max;
    if (number(k, max)) b.max = max;
  } else {
    b.max = b.min;
  }
  if (k >= p_.size() || p_[k] != u'}') return std::nullopt;
  b.end = k + 1;
  return b;
}

// Copies the quantifier after an atom, if there is one. atomOut is where the atom starts in the
// output. Only a lazy "?" may follow; the second "+" of "a++" is left for term() to reject, so
// PCRE2's possessive form cannot arise.
void Translator::quantifier(size_t atomOut, bool wrap) {
  if (!quantifierAt(pos_)) return;
  size_t start = pos_;
  String q;
  if (p_[pos_] == u'{') {
    Braces b = *bracesAt(pos_);
    if (b.max && *b.max < b.min) fail("numbers out of order in {} quantifier", start);
    std::string text = "{";
    text += std::to_string(b.min);
    if (!b.max || *b.max != b.min) text += ',';
    if (b.max && *b.max != b.min) text += std::to_string(*b.max);
    text += '}';
    q.assign(text.begin(), text.end());
    pos_ = b.end;
  } else {
    q.push_back(p_[pos_++]);
  }
  if (at(u'?')) q.push_back(p_[pos_++]);
  if (wrap) {
    // The atom is already written, so its opening "(?:" is inserted in front of it: "(?=a)*"
    // becomes "(?:(?=a))*". origin_ gets three entries at the same place, or every later error
    // offset would be shifted.
    out_.insert(atomOut, u"(?:");
    origin_.insert(origin_.begin() + static_cast<ptrdiff_t>(atomOut), 3, start);
    emit(u")", start);
  }
  emit(q, start);
}

// Translates one atom or assertion with its quantifier. The caller guarantees that a unit is left
// and that it is not "|" or ")". Assertions return early through noQuantifier(); atoms break out
// of the switch to reach quantifier().
void Translator::term() {
  size_t start = pos_;
  size_t atomOut = out_.size();
  bool wrap = false;
  switch (p_[pos_]) {
    case u'^':
      ++pos_;
      if (!multiline_) {
        emit(u"^", start);
      } else {
        // Multiline "^" reads "not preceded by a unit that is not a line terminator", which also
        // holds at the start of the subject, where nothing precedes. "$" below mirrors it with a
        // lookahead.
        emit(u"(?<!", start);
        emitSet(~lineTerminatorSet(), start);
        emit(u")", start);
      }
      return noQuantifier();
    case u'$':
      ++pos_;
      if (!multiline_) {
        emit(u"$", start);
      } else {
        emit(u"(?!", start);
        emitSet(~lineTerminatorSet(), start);
        emit(u")", start);
      }
      return noQuantifier();
    case u'(': {
      GroupKind kind = group();
      if (!kind.quantifiable) return noQuantifier();
      wrap = kind.lookahead;
      break;
    }
    case u'.':
      ++pos_;
      emitSet(dotAll_ ? UnitSet::all() : ~lineTerminatorSet(), start);
      break;
    case u'[':
      characterClass();
      break;
    case u'*':
    case u'+':
    case u'?':
      fail("quantifier does not follow a repeatable item", start);
    case u'{':
      if (bracesAt(pos_)) fail("quantifier does not follow a repeatable item", start);
      emitLiteral(p_[pos_++], start);
      break;
    case u'\\':
      if (!atomEscape()) return noQuantifier();
      break;
    default:
      // One code unit at a time: a surrogate pair becomes two terms, and a quantifier after it
      // repeats only the trailing unit.
      emitLiteral(p_[pos_++], start);
      break;
  }
  quantifier(atomOut, wrap);
}

Translator::GroupKind Translator::group() {
  size_t start = pos_;
  if (++depth_ > kMaxGroupNesting) fail("parentheses are too deeply nested", start);
  GroupKind kind{true, false};
  ++pos_;
  if (at(u'?')) {
    // Zero stands for "past the end" and matches none of the forms below, so a pattern ending in
    // "(?" is reported as an invalid group.
    char16_t c1 = pos_ + 1 < p_.size() ? p_[pos_ + 1] : 0;
    char16_t c2 = pos_ + 2 < p_.size() ? p_[pos_ + 2] : 0;
    if (c1 == u':' || c1 == u'=' || c1 == u'!') {
      emit(c1 == u':' ? u"(?:" : c1 == u'=' ? u"(?=" : u"(?!", start);
      kind.lookahead = c1 != u':';
      pos_ += 2;
    } else if (c1 == u'<' && (c2 == u'=' || c2 == u'!')) {
      emit(c2 == u'=' ? u"(?<=" : u"(?<!", start);
      kind.quantifiable = false;
      pos_ += 3;
    } else if (c1 == u'<') {
      size_t namePos = pos_ + 2;
      std::optional<String> name = readGroupName(p_, namePos);
      if (!name) fail("invalid capture group name", start);
      for (const String& seen : namesSeen_)
        if (seen == *name) fail("duplicate capture group name", start);
      namesSeen_.push_back(*name);
      // A named group is written as a plain one. Names never reach PCRE2, and references to them
      // use the number found by scanGroups().
      emit(u"(", start);
      pos_ = namePos;
    } else {
      fail("invalid group", start);
    }
  } else {
    emit(u"(", start);
  }
  disjunction();
  // Reported at the opening parenthesis, since the end of the pattern would not show which one is
  // unclosed.
  if (!at(u')')) fail("missing closing parenthesis", start);
  emit(u")", pos_++);
  --depth_;
  return kind;
}

bool Translator::atomEscape() {
  size_t start = pos_;
  if (pos_ + 1 >= p_.size()) fail("\\ at end of pattern", start);
  char16_t e = p_[pos_ + 1];
  if (e == u'b' || e == u'B') {
    // PCRE2's \b without UCP uses ASCII word units, as ECMAScript does.
    emit(e == u'b' ? u"\\b" : u"\\B", start);
    pos_ += 2;
    return false;
  }
  if (isClassEscapeLetter(e)) {
    pos_ += 2;
    emitSet(classEscapeSet(e), start);
    return true;
  }
  // Without any named group "\k" is just the letter k, which characterEscape() returns. The names
  // come from the advance scan, so a reference may precede its group.
  if (e == u'k' && !groups_.names.empty()) {
    pos_ += 2;
    namedBackReference(start);
    return true;
  }
  if (e >= u'1' && e <= u'9') {
    size_t k = pos_ + 1;
    uint64_t value = 0;
    for (; k < p_.size() && isDigit(p_[k]); ++k)
      value = std::min<uint64_t>(value * 10 + (p_[k] - u'0'), UINT32_MAX);
    // With one group, "\1" is a reference, while "\10" falls through to octal 10, the unit U+0008,
    // and "\8" to the digit 8.
    if (value <= groups_.count) {
      // The braces end the number, so a digit written next stays separate: "(a)\1\x30" becomes
      // "(a)\g{1}0".
      std::string ref = "\\g{" + std::to_string(value) + "}";
      emit(String(ref.begin(), ref.end()), start);
      pos_ = k;
      return true;
    }
    // Not a group of this pattern: a legacy octal escape or a plain digit.
  }
  emitLiteral(characterEscape(false), start);
  return true;
}

void Translator::namedBackReference(size_t start) {
  if (!at(u'<')) fail("\\k is not followed by a group name", start);
  size_t namePos = pos_ + 1;
  std::optional<String> name = readGroupName(p_, namePos);
  if (!name) fail("invalid capture group name", start);
  for (const auto& [known, number] : groups_.names) {
    if (known == *name) {
      std::string ref = "\\g{" + std::to_string(number) + "}";
      emit(String(ref.begin(), ref.end()), start);
      pos_ = namePos;
      return;
    }
  }
  fail("reference to a capture group name that does not exist", start);
}

// Escapes that stand for one code unit; `pos_` is on the backslash.
char16_t Translator::characterEscape(bool inClass) {
  // Both callers have checked that a unit follows the backslash. Each path moves pos_ past exactly
  // what it consumed.
  char16_t e = p_[pos_ + 1];
  switch (e) {
    case u'f': pos_ += 2; return 0x0C;
    case u'n': pos_ += 2; return 0x0A;
    case u'r': pos_ += 2; return 0x0D;
    case u't': pos_ += 2; return 0x09;
    case u'v': pos_ += 2; return 0x0B;
    case u'c': {
      char16_t c = pos_ + 2 < p_.size() ? p_[pos_ + 2] : 0;
      if (isAsciiLetter(c) || (inClass && (isDigit(c) || c == u'_'))) {
        pos_ += 3;
        // Keeps the low five bits: "J" is 74, and 74 % 32 is 10, a line feed.
        return c % 32;
      }
      // "\c" without a control letter is a backslash; the "c" is read next.
      pos_ += 1;
      return u'\\';
    }
    case u'x':
      if (pos_ + 3 < p_.size() && hexValue(p_[pos_ + 2]) >= 0 && hexValue(p_[pos_ + 3]) >= 0) {
        char16_t c = static_cast<char16_t>(hexValue(p_[pos_ + 2]) * 16 + hexValue(p_[pos_ + 3]));
        pos_ += 4;
        return c;
      }
      // Without two hex digits the escape is the letter alone, and what follows is read as
      // ordinary pattern text.
      pos_ += 2;
      return u'x';
    case u'u': {
      uint32_t value = 0;
      for (size_t k = 2; k < 6; ++k) {
        if (pos_ + k >= p_.size() || hexValue(p_[pos_ + k]) < 0) {
          pos_ += 2;
          return u'u';
        }
        value = value * 16 + static_cast<uint32_t>(hexValue(p_[pos_ + k]));
      }
      pos_ += 6;
      return static_cast<char16_t>(value);
    }
    case u'k':
      if (inClass && !groups_.names.empty()) fail("\\k is not allowed in a character class", pos_);
      break;
    default:
      if (isOctalDigit(e)) {
        // Legacy octal: up to three digits, at most \377.
        size_t k = pos_ + 1;
        uint32_t value = static_cast<uint32_t>(p_[k++] - u'0');
        if (k < p_.size() && isOctalDigit(p_[k])) {
          value = value * 8 + static_cast<uint32_t>(p_[k++] - u'0');
          // A third digit is taken only after a first digit of 0 to 3, which caps the value at
          // 255: "\377" is one unit, but "\400" is "\40" followed by the digit 0.
          if (e <= u'3' && k < p_.size() && isOctalDigit(p_[k]))
            value = value * 8 + static_cast<uint32_t>(p_[k++] - u'0');
        }
        pos_ = k;
        return static_cast<char16_t>(value);
      }
      break;
  }
  pos_ += 2;
  return e;  // identity escape
}

Translator::ClassAtom Translator::classAtom() {
  ClassAtom atom;
  if (p_[pos_] != u'\\') {
    atom.unit = p_[pos_++];
    return atom;
  }
  if (pos_ + 1 >= p_.size()) fail("\\ at end of pattern", pos_);
  char16_t e = p_[pos_ + 1];
  // Inside a class "\b" is a backspace, not the word boundary it is in atomEscape().
  if (e == u'b') {
    pos_ += 2;
    atom.unit = 0x08;
  } else if (isClassEscapeLetter(e)) {
    pos_ += 2;
    atom.isSet = true;
    atom.set = classEscapeSet(e);
  } else {
    atom.unit = characterEscape(true);
  }
  return atom;
}

void Translator::characterClass() {
  // Collects the members into one UnitSet and writes that out afresh, so overlaps and duplicates
  // vanish. A "]" straight after the opening closes the class: "[]" is the empty set and "[^]" the
  // full one.
  size_t start = pos_++;
  bool negate = at(u'^');
  if (negate) ++pos_;
  UnitSet set;
  auto add = [&](const ClassAtom& a) {
    if (a.isSet) set |= a.set;
    else set.add(a.unit, a.unit);
  };
  for (;;) {
    if (!more()) fail("missing terminating ] for character class", start);
    if (at(u']')) {
      ++pos_;
      break;
    }
    ClassAtom first = classAtom();
    // A dash right before "]" is no range: in "[a-]" it is picked up as a plain member on the next
    // round.
    if (pos_ + 1 < p_.size() && p_[pos_] == u'-' && p_[pos_ + 1] != u']') {
      size_t dash = pos_++;
      ClassAtom last = classAtom();
      if (first.isSet || last.isSet) {
        // A class escape at either end makes the dash a plain member.
        add(first);
        set.add(u'-', u'-');
        add(last);
      } else if (first.unit > last.unit) {
        fail("range out of order in character class", dash);
      } else {
        set.add(first.unit, last.unit);
      }
    } else {
      add(first);
    }
  }
  // The closure must come before the negation. For [^k] with "i" it gives K and k, and the
  // complement excludes both; the other way round, K from the complement would bring k back in.
  if (ignoreCase_) set = set.caseClosure();
  emitSet(negate ? ~set : set, start);
}

// Per-thread match state: PCRE2 match data and JIT stacks must not be shared
// between threads running at the same time; the compiled code may be.
class MatchScratch {
 public:
  MatchScratch() {
    context_ = pcre2_match_context_create(nullptr);
    if (!context_) throw std::bad_alloc();
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    // Without a stack of its own the JIT uses 32 KiB on the machine stack.
    jitStack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // If the stack could not be created, matching still works with the JIT's default one.
    if (jitStack_) pcre2_jit_stack_assign(context_, nullptr, jitStack_);
  }
  ~MatchScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(context_);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

  pcre2_match_context* context() const { return context_; }
  // Returns match data with room for at least `pairs` offset pairs, the whole match included. It
  // only grows, so patterns with fewer groups reuse it.
  pcre2_match_data* data(uint32_t pairs) {
    if (pairs > pairs_) {
      pcre2_match_data_free(data_);
      // Cleared before the allocation and set after it, so that a failed attempt is retried by the
      // next call and a null block is never taken for a usable one.
      pairs_ = 0;
      data_ = pcre2_match_data_create(pairs, nullptr);
      if (!data_) throw std::bad_alloc();
      pairs_ = pairs;
    }
    return data_;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jitStack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  uint32_t pairs_ = 0;
};

MatchScratch& matchScratch() {
  // Created on a thread's first search and freed when the thread ends.
  thread_local MatchScratch scratch;
  return scratch;
}

}  // namespace

CompiledPattern::CompiledPattern(String pattern, String flags)
    : pattern_(std::move(pattern)), flags_(std::move(flags)) {}

// code_ is null when compile() threw before PCRE2 produced any code; pcre2_code_free ignores null.
CompiledPattern::~CompiledPattern() { pcre2_code_free(code_); }

std::shared_ptr<const CompiledPattern> CompiledPattern::compile(StringView pattern,
                                                                StringView flags) {
  // Owned from the start, so every throw below releases the object and any code it holds.
  std::shared_ptr<CompiledPattern> compiled(new CompiledPattern(String(pattern), String(flags)));
  bool multiline = false, dotAll = false;
  // A repeated flag has no further effect. "m" and "s" act only through the rewriting and "i" also
  // on the subject; none of them becomes a PCRE2 option.
  for (char16_t f : flags) {
    switch (f) {
      case u'i': compiled->ignoreCase_ = true; break;
      case u'm': multiline = true; break;
      case u's': dotAll = true; break;
      case u'g': compiled->global_ = true; break;
      default:
        throw PlainError("Invalid regular expression " + literalText(pattern, flags) +
                         ": unknown flag " + toUtf8(StringView(&f, 1)));
    }
  }
  Translator translator(pattern, compiled->ignoreCase_, multiline, dotAll);
  String rewritten;
  try {
    rewritten = translator.run();
  } catch (const SyntaxProblem& problem) {
    throw invalidPattern(pattern, flags, problem.reason, problem.offset);
  }

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) throw std::bad_alloc();
  pcre2_set_parens_nest_limit(context, kPcre2NestLimit);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled->code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                                  kCompileOptions, &error, &errorOffset, context);
  pcre2_compile_context_free(context);
  // PCRE2's offset counts units of the rewritten pattern; the translator maps it back to the
  // user's text.
  if (!compiled->code_)
    throw invalidPattern(pattern, flags, pcre2Message(error), translator.sourceOffset(errorOffset));
  // Without JIT support pcre2_match interprets, within the depth and heap limits.
  pcre2_jit_compile(compiled->code_, PCRE2_JIT_COMPLETE);
  uint32_t captures = 0;
  pcre2_pattern_info(compiled->code_, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->groupCount_ = captures;
  return compiled;
}

// Maps unit by unit and keeps the length, so offsets found in the canonical text are valid in the
// original subject.
String CompiledPattern::canonicalSubject(StringView subject) const {
  const CaseTable& table = caseTable();
  String canonical(subject.size(), u'\0');
  for (size_t i = 0; i < subject.size(); ++i) canonical[i] = table.canon[subject[i]];
  return canonical;
}

// Returns the offset pairs, with the whole match at [0] and [1] and group g at [2g] and [2g + 1],
// or null for no match. Any other negative result, such as a match limit being reached, throws and
// is not taken for "no match".
const size_t* CompiledPattern::search(StringView subject, size_t offset) const {
  static const char16_t kEmpty = 0;
  MatchScratch& scratch = matchScratch();
  pcre2_match_data* data = scratch.data(static_cast<uint32_t>(groupCount_ + 1));
  // An empty view may hold a null pointer, so PCRE2 is given a real address with length 0.
  PCRE2_SPTR units = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? &kEmpty : subject.data());
  int rc = pcre2_match(code_, units, subject.size(), offset, 0, data, scratch.context());
  if (rc == PCRE2_ERROR_NOMATCH) return nullptr;
  if (rc < 0) {
    throw PlainError("Regular expression " + literalText(pattern_, flags_) +
                     " is too complex for this input: " + pcre2Message(rc));
  }
  return pcre2_get_ovector_pointer(data);
}

bool CompiledPattern::hasMatch(StringView subject) const {
  if (!ignoreCase_) return search(subject, 0) != nullptr;
  return search(canonicalSubject(subject), 0) != nullptr;
}

std::vector<RegexMatch> CompiledPattern::allMatches(StringView subject, size_t limit,
                                                    StopCheck* stop) const {
  String canonical;
  StringView haystack = subject;
  if (ignoreCase_) {
    canonical = canonicalSubject(subject);
    haystack = canonical;
  }
  std::vector<RegexMatch> matches;
  // Searches from an offset in the whole subject, not in a shortened copy, so lookbehinds, "\b"
  // and "^" still see the text before it. Offset equal to the size is allowed: an empty match can
  // occur at the very end.
  for (size_t offset = 0; matches.size() < limit && offset <= subject.size();) {
    if (stop) stop->now();
    // The ovector belongs to this thread's match data until the next search.
    const size_t* found = search(haystack, offset);
    if (!found) break;
    reserveItems(matches, 1);
    reserveMemory(groupCount_ * sizeof(std::optional<String>) + textBytes(found[1] - found[0]));
    RegexMatch match{found[0], found[1], {}};
    match.groups.reserve(groupCount_);
    for (size_t g = 1; g <= groupCount_; ++g) {
      PCRE2_SIZE begin = found[2 * g], end = found[2 * g + 1];
      // A group that took no part is nullopt, distinct from one that matched the empty string:
      // "(a)|(b)" on "b" gives nullopt and "b". Text is copied from the original subject, which
      // keeps the user's letter case.
      if (begin == PCRE2_UNSET) match.groups.emplace_back(std::nullopt);
      else match.groups.emplace_back(String(subject.substr(begin, end > begin ? end - begin : 0)));
    }
    // After an empty match the search moves on by one unit, or it would find the same match
    // forever. "a*" on "ba" gives an empty match at 0, then "a" at 1, then an empty one at 2;
    // offset 3 ends the loop.
    offset = match.end > match.start ? match.end : match.end + 1;
    matches.push_back(std::move(match));
  }
  return matches;
}

String JsonataRegex::toString() const {
  return u"/" + pattern() + u"/" + flags();
}

}  // namespace orvane
