// Search for a text inside others in time linear in both lengths.
//
//   TextFinder finder(u"needle");
//   size_t at = finder.find(haystack, from);          // StringView::npos if absent
//   auto it = finder.search(text.rbegin(), text.rend());  // any random-access range
//
// std::u16string_view::find and std::search compare at every offset, so a
// long text such as "aaa...ab" in a long run of "a" took quadratic time, and
// a built-in cannot be interrupted. Short needles keep the library search,
// which is fast and at most a small factor from linear; long ones use
// Knuth-Morris-Pratt with its table built once per finder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvane/value.h"

namespace orvane {

class TextFinder {
 public:
  explicit TextFinder(StringView needle) : needle_(needle) {
    if (needle.size() <= kShortNeedle) return;
    failure_.assign(needle.size(), 0);
    for (size_t i = 1, k = 0; i < needle.size(); ++i) {
      while (k > 0 && needle[i] != needle[k]) k = failure_[k - 1];
      if (needle[i] == needle[k]) ++k;
      failure_[i] = k;
    }
  }

  // Offset of the first occurrence starting at or after `from`, or npos.
  size_t find(StringView haystack, size_t from = 0) const {
    if (from > haystack.size()) return StringView::npos;
    auto begin = haystack.begin() + static_cast<ptrdiff_t>(from);
    auto it = search(begin, haystack.end());
    if (it == haystack.end() && !(needle_.empty() && from == haystack.size()))
      return StringView::npos;
    return static_cast<size_t>(it - haystack.begin());
  }

  // The first occurrence in [first, last), or last when there is none.
  template <class It>
  It search(It first, It last) const {
    if (failure_.empty()) return std::search(first, last, needle_.begin(), needle_.end());
    const size_t m = needle_.size();
    size_t k = 0;
    for (It it = first; it != last; ++it) {
      while (k > 0 && *it != needle_[k]) k = failure_[k - 1];
      if (*it == needle_[k]) ++k;
      if (k == m) return it - static_cast<ptrdiff_t>(m - 1);
    }
    return last;
  }

 private:
  static constexpr size_t kShortNeedle = 16;
  StringView needle_;
  std::vector<size_t> failure_;
};

}  // namespace orvane
