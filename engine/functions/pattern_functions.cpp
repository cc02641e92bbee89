#include "functions/pattern_functions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "evaluator/environment.h"
#include "evaluator/memory_budget.h"
#include "functions/function_support.h"
#include "functions/regex.h"
#include "functions/text_search.h"
#include "orvane/jsonata_exception.h"

namespace orvane {
namespace {

using Args = std::span<const Value>;

// The value model stores a string's length in 32 bits.
constexpr size_t kMaxStringLength = UINT32_MAX;

const JsonataRegex* regexOf(const Value& v) {
  return v.isRegex() ? v.as<JsonataRegex>() : nullptr;
}

void checkLength(size_t length) {
  if (length > kMaxStringLength) throw PlainError("$replace: the result would be too long");
}

// What a string value costs beyond its text: its header and the heap
// block's own.
constexpr size_t kStringHeaderBytes = 32;

Value stringArray(const std::vector<StringView>& pieces) {
  size_t units = 0;
  for (StringView piece : pieces) units += piece.size();
  reserveMemory(pieces.size() * (sizeof(Value) + kStringHeaderBytes) + textBytes(units));
  Array items;
  items.reserve(pieces.size());
  for (StringView piece : pieces) items.push_back(Value::string(piece));
  return Value::array(std::move(items));
}

// ---- $split ----

std::vector<StringView> splitByString(StringView s, StringView separator, StopCheck& stop) {
  std::vector<StringView> pieces;
  if (separator.empty()) {
    for (size_t i = 0; i < s.size(); ++i) {
      stop();
      reserveItems(pieces, 1);
      pieces.push_back(s.substr(i, 1));
    }
    return pieces;
  }
  TextFinder finder(separator);
  size_t from = 0;
  for (size_t at; (at = finder.find(s, from)) != StringView::npos; from = at + separator.size()) {
    stop();
    reserveItems(pieces, 1);
    pieces.push_back(s.substr(from, at - from));
  }
  pieces.push_back(s.substr(from));
  return pieces;
}

// Pieces between the matches. An empty match never cuts off an empty piece:
// not at the start, not right after the previous match, not at the end.
std::vector<StringView> splitByRegex(StringView s, const JsonataRegex& re, StopCheck& stop) {
  std::vector<RegexMatch> matches = re.allMatches(s, std::numeric_limits<size_t>::max(), &stop);
  if (s.empty()) return matches.empty() ? std::vector<StringView>{s} : std::vector<StringView>{};
  std::vector<StringView> pieces;
  size_t from = 0;
  for (const RegexMatch& m : matches) {
    bool empty = m.start == m.end;
    if (!empty || m.start > from) {
      reserveItems(pieces, 1);
      pieces.push_back(s.substr(from, m.start - from));
    }
    from = m.end;
  }
  bool endsWithEmptyMatch = !matches.empty() && matches.back().start == s.size() &&
                            matches.back().end == s.size();
  if (!endsWithEmptyMatch) pieces.push_back(s.substr(from));
  return pieces;
}

// ---- $replace with a string pattern ----

String replaceAllOccurrences(StringView s, StringView pattern, StringView replacement) {
  String out;
  if (pattern.empty()) {
    if (!replacement.empty() && s.size() + 1 > (kMaxStringLength - s.size()) / replacement.size())
      throw PlainError("$replace: the result would be too long");
    reserveMemory(textBytes((s.size() + 1) * replacement.size() + s.size()));
    for (char16_t c : s) {
      out.append(replacement);
      out.push_back(c);
    }
    out.append(replacement);
    return out;
  }
  TextFinder finder(pattern);
  size_t from = 0;
  for (size_t at; (at = finder.find(s, from)) != StringView::npos; from = at + pattern.size()) {
    reserveItems(out, at - from + replacement.size());
    out.append(s.substr(from, at - from));
    out.append(replacement);
    checkLength(out.size());
  }
  reserveItems(out, s.size() - from);
  out.append(s.substr(from));
  checkLength(out.size());
  return out;
}

// Up to `limit` times, replaces the first occurrence in the current (already
// changed) string, so a replacement that contains the pattern is found
// again. The result is that of rescanning from the start each time, in
// linear time: an occurrence starting more than |pattern| - 1 units before
// the last replacement would have been found by that step's search, so each
// search starts there. The text is a gap buffer (`before`, then `after`
// stored reversed) with the gap where the next search starts.
String replaceFirstOccurrences(StringView s, StringView pattern, StringView replacement,
                               int64_t limit) {
  if (pattern.empty()) {
    // The empty pattern first occurs at the very start, every time.
    uint64_t times = static_cast<uint64_t>(limit);
    if (!replacement.empty() && times > (kMaxStringLength - s.size()) / replacement.size())
      throw PlainError("$replace: the result would be too long");
    reserveMemory(textBytes(size_t(times) * replacement.size() + s.size()));
    String out;
    for (uint64_t i = 0; i < times && !replacement.empty(); ++i) out.append(replacement);
    out.append(s);
    return out;
  }
  // Replacing an occurrence by itself changes nothing and finds it again at
  // once, so a large limit would spin without end (no time limit reaches
  // inside this loop).
  if (replacement == pattern) return String(s);
  // A longer replacement that holds the pattern is found again at every
  // step, so all `limit` steps run and each adds the same length: a result
  // beyond the longest string is known before minutes of work and gigabytes.
  TextFinder finder(pattern);
  if (replacement.size() > pattern.size() && finder.find(replacement) != StringView::npos &&
      finder.find(s) != StringView::npos &&
      static_cast<uint64_t>(limit) >
          (kMaxStringLength - s.size()) / (replacement.size() - pattern.size()))
    throw PlainError("$replace: the result would be too long");
  reserveMemory(textBytes(s.size()));
  String before;
  String after(s.rbegin(), s.rend());
  for (int64_t step = 0; step < limit; ++step) {
    auto found = finder.search(after.rbegin(), after.rend());
    if (found == after.rend()) break;
    size_t skipped = static_cast<size_t>(found - after.rbegin());
    reserveItems(before, skipped);
    before.append(after.rbegin(), found);
    after.resize(after.size() - skipped - pattern.size());
    reserveItems(after, replacement.size());
    after.append(replacement.rbegin(), replacement.rend());
    checkLength(before.size() + after.size());
    size_t back = std::min(before.size(), pattern.size() - 1);
    after.append(before.rbegin(), before.rbegin() + static_cast<ptrdiff_t>(back));
    before.resize(before.size() - back);
  }
  before.append(after.rbegin(), after.rend());
  return before;
}

// ---- $replace with a regular expression ----

// A "$" followed by a number that names no group of the pattern, in a
// replacement used with an empty match, would loop for ever elsewhere; it is
// refused here for the same texts.
void refuseEmptyMatchLoop(StringView replacement, size_t groupCount) {
  for (size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] != u'$') continue;
    uint64_t n = 0;
    size_t k = i + 1;
    for (; k < replacement.size() && replacement[k] >= u'0' && replacement[k] <= u'9'; ++k)
      n = std::min<uint64_t>(n * 10 + (replacement[k] - u'0'), UINT32_MAX);
    if (k > i + 1 && n >= 1 && n > groupCount)
      throw JsonataException("D1004", "Regular expression infinite loop detected", 0);
  }
}

void appendGroup(String& out, const RegexMatch& m, size_t n) {
  if (const auto& g = m.groups[n - 1]) out.append(*g);
}

// Expands "$$", "$0" and "$n" in a replacement text for one match.
void expandReplacement(String& out, StringView text, StringView whole, const RegexMatch& m) {
  size_t groupCount = m.groups.size();
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'$' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    char16_t next = text[i + 1];
    if (next == u'$') {
      out.push_back(u'$');
      ++i;
    } else if (next == u'0') {
      out.append(whole);
      ++i;
    } else if (next >= u'1' && next <= u'9') {
      size_t runEnd = i + 1;
      while (runEnd < text.size() && text[runEnd] >= u'0' && text[runEnd] <= u'9') ++runEnd;
      StringView run = text.substr(i + 1, runEnd - i - 1);
      size_t used = 0;  // digits of the longest prefix naming a group
      for (size_t len = run.size(); len >= 1 && used == 0; --len) {
        uint64_t n = 0;
        for (size_t k = 0; k < len; ++k) n = std::min<uint64_t>(n * 10 + (run[k] - u'0'), UINT32_MAX);
        if (n >= 1 && n <= groupCount) {
          appendGroup(out, m, n);
          used = len;
        }
      }
      out.append(run.substr(used == 0 ? 1 : used));
      i = runEnd - 1;
    } else {
      out.push_back(c);
      out.push_back(next);
      ++i;
    }
  }
}

// $match compiles a string pattern on each call; the same few patterns come
// back for every item of a large input, so the last ones compiled on this
// thread are kept. Compiling is deterministic and failures are not kept, so
// this changes nothing but time.
std::shared_ptr<const CompiledPattern> globalPattern(StringView pattern) {
  constexpr size_t kEntries = 8;
  constexpr size_t kLongestKept = 256;
  thread_local std::vector<std::pair<String, std::shared_ptr<const CompiledPattern>>> recent;
  for (size_t i = 0; i < recent.size(); ++i) {
    if (recent[i].first == pattern) {
      std::rotate(recent.begin(), recent.begin() + static_cast<ptrdiff_t>(i),
                  recent.begin() + static_cast<ptrdiff_t>(i) + 1);
      return recent.front().second;
    }
  }
  std::shared_ptr<const CompiledPattern> compiled = CompiledPattern::compile(pattern, u"g");
  if (pattern.size() <= kLongestKept) {
    if (recent.size() == kEntries) recent.pop_back();
    recent.emplace(recent.begin(), String(pattern), compiled);
  }
  return compiled;
}

// A match record's object, its members and its groups list, roughly.
constexpr size_t kMatchRecordBytes = 256;

Value matchRecord(StringView s, const RegexMatch& m) {
  static const Key kMatch(u"match"), kIndex(u"index"), kGroups(u"groups");
  Array groups;
  groups.reserve(m.groups.size());
  for (const auto& g : m.groups) groups.push_back(Value::string(g ? StringView(*g) : StringView()));
  Object record;
  record.set(kMatch, Value::string(s.substr(m.start, m.end - m.start)));
  record.set(kIndex, Value::integer(static_cast<int64_t>(m.start)));
  record.set(kGroups, Value::array(std::move(groups)));
  return Value::object(std::move(record));
}

Value replaceWithPattern(StringView s, const std::vector<RegexMatch>& matches,
                         StringView replacement) {
  String out;
  size_t from = 0;
  for (const RegexMatch& m : matches) {
    reserveItems(out, m.start - from + replacement.size() + (m.end - m.start));
    out.append(s.substr(from, m.start - from));
    expandReplacement(out, replacement, s.substr(m.start, m.end - m.start), m);
    checkLength(out.size());
    from = m.end;
  }
  out.append(s.substr(from));
  checkLength(out.size());
  return Value::string(out);
}

Value replaceWithFunction(const Value& input, const std::vector<RegexMatch>& matches,
                          const Value& function, Environment& env) {
  if (!env.evaluator()) return Value();
  StringView s = input.asString();
  String out;
  size_t from = 0;
  for (const RegexMatch& m : matches) {
    Value record = matchRecord(s, m);
    Value result = invokeFunction(function, std::span<const Value>(&record, 1), input, env);
    if (!result.isString())
      throw JsonataException("D3012", "The replacement function must return a string", 0);
    reserveItems(out, m.start - from + result.asString().size());
    out.append(s.substr(from, m.start - from));
    out.append(result.asString());
    checkLength(out.size());
    from = m.end;
  }
  out.append(s.substr(from));
  checkLength(out.size());
  return Value::string(out);
}

Value replaceWithRegex(const Value& input, const JsonataRegex& re, const Value& replacement,
                       int64_t limit, Environment& env) {
  if (limit == 0) return input;
  StringView s = input.asString();
  StopCheck stop(env);
  std::vector<RegexMatch> matches = re.allMatches(s, std::numeric_limits<size_t>::max(), &stop);
  if (matches.empty()) return input;
  if (replacement.isString()) {
    bool anyEmpty = std::any_of(matches.begin(), matches.end(),
                                [](const RegexMatch& m) { return m.start == m.end; });
    if (anyEmpty) refuseEmptyMatchLoop(replacement.asString(), re.groupCount());
  }
  if (limit > 0 && static_cast<uint64_t>(limit) < matches.size())
    matches.resize(static_cast<size_t>(limit));
  if (lambdaParameterCount(replacement) >= 0)
    return replaceWithFunction(input, matches, replacement, env);
  if (replacement.isString()) return replaceWithPattern(s, matches, replacement.asString());
  return Value();
}

}  // namespace

Value patternContains(Args args, const Value&, Environment&) {
  if (args.size() < 2 || !args[0].isString()) return Value::boolean(false);
  if (args[1].isString()) {
    size_t at = TextFinder(args[1].asString()).find(args[0].asString());
    return Value::boolean(at != StringView::npos);
  }
  if (const JsonataRegex* re = regexOf(args[1])) return Value::boolean(re->hasMatch(args[0].asString()));
  return Value::boolean(false);
}

Value patternSplit(Args args, const Value&, Environment& env) {
  if (args.empty() || !args[0].isString()) return Value();
  static const Value kEmptySeparator = Value::string(StringView());
  const Value& separator = args.size() >= 2 ? args[1] : kEmptySeparator;
  if (!separator.isString() && !separator.isRegex()) return Value();
  std::optional<int64_t> limit;
  if (args.size() >= 3) limit = integerOption(args[2], "$split limit");
  StringView s = args[0].asString();
  StopCheck stop(env);
  std::vector<StringView> pieces = separator.isString()
                                       ? splitByString(s, separator.asString(), stop)
                                       : splitByRegex(s, *regexOf(separator), stop);
  if (limit && *limit > 0 && static_cast<uint64_t>(*limit) < pieces.size())
    pieces.resize(static_cast<size_t>(*limit));
  return stringArray(pieces);
}

Value patternReplace(Args args, const Value&, Environment& env) {
  if (args.size() < 3) return Value();
  // A path step call ("x.$replace(...)") puts the step's item first.
  size_t base = 0;
  if (!args[0].isString()) {
    if (args.size() < 4 || !args[1].isString()) return Value();
    base = 1;
  }
  const Value& input = args[base];
  const Value& pattern = args[base + 1];
  const Value& replacement = args[base + 2];
  int64_t limit = args.size() > base + 3 ? integerOption(args[base + 3], "$replace limit") : -1;
  if (pattern.isString()) {
    if (!replacement.isString()) return Value();
    if (limit == 0) return input;
    StringView s = input.asString(), p = pattern.asString(), r = replacement.asString();
    return Value::string(limit < 0 ? replaceAllOccurrences(s, p, r)
                                   : replaceFirstOccurrences(s, p, r, limit));
  }
  if (const JsonataRegex* re = regexOf(pattern))
    return replaceWithRegex(input, *re, replacement, limit, env);
  return Value();
}

Value patternMatch(Args args, const Value&, Environment& env) {
  if (args.size() < 2 || !args[0].isString()) return Value();
  Ref<JsonataRegex> compiled;
  const JsonataRegex* re = regexOf(args[1]);
  if (!re) {
    if (!args[1].isString()) return Value();
    compiled = makeRef<JsonataRegex>(globalPattern(args[1].asString()));
    re = compiled.get();
  }
  size_t cap = re->global() ? SIZE_MAX : 1;
  if (args.size() >= 3) {
    int64_t limit = integerOption(args[2], "$match limit");
    if (limit > 0) cap = std::min<uint64_t>(cap, static_cast<uint64_t>(limit));
  }
  StringView s = args[0].asString();
  StopCheck stop(env);
  std::vector<RegexMatch> matches = re->allMatches(s, cap, &stop);
  if (matches.empty()) return Value();
  if (matches.size() == 1) return matchRecord(s, matches[0]);
  reserveMemory(matches.size() * kMatchRecordBytes);
  Array records;
  records.reserve(matches.size());
  for (const RegexMatch& m : matches) records.push_back(matchRecord(s, m));
  return Value::array(std::move(records));
}

}  // namespace orvane
