// Regular expressions with ECMAScript syntax and semantics (non-Unicode mode)
// over UTF-16 code units, run by PCRE2's 16-bit library.
//
// CompiledPattern is the compiled form: immutable, safe to share between
// threads and between any number of JsonataRegex values. JsonataRegex is the
// engine value a regex literal evaluates to; it holds a shared
// CompiledPattern, so making one for each evaluation costs an allocation, not
// a compilation. A literal keeps its CompiledPattern on its syntax node:
//
//   std::call_once(node.compileOnce, [&] {
//     node.compiled = CompiledPattern::compile(node.pattern, node.flags);  // may throw PlainError
//   });
//   Value v = Value::regex(makeRef<JsonataRegex>(node.compiled));
//
// Direct use:
//
//   JsonataRegex re(u"(\\d+)-(x)?", u"g");          // throws PlainError if invalid
//   re.hasMatch(u"a 12-");                           // true
//   for (const RegexMatch& m : re.allMatches(u"1- 22-x")) {
//     // m.start, m.end: code-unit offsets; m.groups[0] == u"1", m.groups[1] == nullopt
//   }
//   re.toString();                                   // u"/(\\d+)-(x)?/g"
//
// PCRE2 does not behave as ECMAScript on its own, so the pattern is parsed as
// ECMAScript (with the web-compatibility rules for legacy octal escapes,
// identity escapes, "\c", lone braces and quantified lookaheads) and
// rewritten into PCRE2 syntax: "." and the anchors of the "m" flag know
// ECMAScript's line terminators (LF, CR, U+2028, U+2029; CRLF is two), "\s"
// is ECMAScript's white-space set, "\d", "\w" and "\b" are ASCII, "[]" and
// "[^]" match nothing and anything, and named groups become numbered ones.
// Under "i" both the pattern and the subject are mapped through ECMAScript's
// case canonicalization (simple upper case, one unit to one unit), so "é"
// matches "É" and back-references compare case-insensitively, exactly as
// ECMAScript does.
//
// Where PCRE2 still differs: a group inside a repeated group keeps the
// capture of the last iteration that set it (ECMAScript clears it at each
// iteration); a lookbehind must have a fixed length in each alternative;
// counts in braces stop at 65535. Such patterns give PCRE2's answer or a
// compile error, never a crash.
//
// Matching is bounded: a pattern that backtracks catastrophically on a
// subject (e.g. (a+)+$ on "aaaa...ab") stops with a PlainError instead of
// running for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "orvane/value.h"

struct pcre2_real_code_16;

namespace orvane {

class StopCheck;

struct RegexMatch {
  size_t start = 0;  // offset of the first code unit of the match
  size_t end = 0;    // offset just past the match
  // One entry per capturing group, in group order; nullopt for a group that
  // took no part in the match.
  std::vector<std::optional<String>> groups;
};

class CompiledPattern {
 public:
  // Compiles `pattern` with `flags` (letters i, m, s, g). Throws PlainError
  // naming the pattern and the reason when it does not compile.
  static std::shared_ptr<const CompiledPattern> compile(StringView pattern, StringView flags);

  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  const String& pattern() const { return pattern_; }
  const String& flags() const { return flags_; }
  bool global() const { return global_; }
  size_t groupCount() const { return groupCount_; }

  // True when the pattern matches anywhere in `subject`.
  bool hasMatch(StringView subject) const;
  // Matches from left to right, not overlapping; after an empty match the
  // next search starts one code unit further on. At most `limit` matches.
  // `stop`, when given, is asked before each search.
  std::vector<RegexMatch> allMatches(StringView subject,
                                     size_t limit = std::numeric_limits<size_t>::max(),
                                     StopCheck* stop = nullptr) const;

 private:
  CompiledPattern(String pattern, String flags);
  // Runs one search from `offset`: the match's offset pairs (whole match,
  // then each group), or nullptr when there is none.
  const size_t* search(StringView subject, size_t offset) const;
  String canonicalSubject(StringView subject) const;

  String pattern_;
  String flags_;
  bool global_ = false;
  bool ignoreCase_ = false;
  size_t groupCount_ = 0;
  pcre2_real_code_16* code_ = nullptr;
};

// The engine value of a regular expression: source text, flags and the
// shared compiled form.
class JsonataRegex : public HeapValue {
 public:
  JsonataRegex(StringView pattern, StringView flags)
      : compiled_(CompiledPattern::compile(pattern, flags)) {}
  explicit JsonataRegex(std::shared_ptr<const CompiledPattern> compiled)
      : compiled_(std::move(compiled)) {}

  const String& pattern() const { return compiled_->pattern(); }
  const String& flags() const { return compiled_->flags(); }
  bool global() const { return compiled_->global(); }
  size_t groupCount() const { return compiled_->groupCount(); }
  const std::shared_ptr<const CompiledPattern>& compiled() const { return compiled_; }

  bool hasMatch(StringView subject) const { return compiled_->hasMatch(subject); }
  std::vector<RegexMatch> allMatches(StringView subject,
                                     size_t limit = std::numeric_limits<size_t>::max(),
                                     StopCheck* stop = nullptr) const {
    return compiled_->allMatches(subject, limit, stop);
  }

  // "/" + pattern + "/" + flags.
  String toString() const override;

 private:
  std::shared_ptr<const CompiledPattern> compiled_;
};

}  // namespace orvane
