// Stable test names for table-driven cases: the stem of the case's file and
// the case's title, so that adding, removing or moving a case renames no
// other test.
//
//   struct MyCase { std::string file, name, testName; ... };
//   std::vector<MyCase> cases = ...;   // file "roundtrip.jsoncases", name "integers keep their kind"
//   assignTestNames(cases);            // testName "roundtrip_integers_keep_their_kind"
//   INSTANTIATE_TEST_SUITE_P(..., ::testing::ValuesIn(cases),
//                            [](const auto& info) { return info.param.testName; });
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace orvane::testing {

// Letters and digits of "stem_title"; every other run of bytes becomes one
// underscore; at most 100 characters.
inline std::string nameFromTitle(const std::string& file, const std::string& title) {
  std::string raw = file.substr(0, file.find('.')) + "_" + title;
  std::string s;
  for (char ch : raw) {
    if (static_cast<unsigned char>(ch) < 0x80 && isalnum(static_cast<unsigned char>(ch))) s += ch;
    else if (!s.empty() && s.back() != '_') s += '_';
  }
  if (s.size() > 100) s.resize(100);
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

// Gives each case its name; a name met before gets _2, _3, ... in file
// order, so the names stay valid and deterministic even for a repeated title.
template <class Case>
void assignTestNames(std::vector<Case>& cases) {
  std::set<std::string> used;
  for (Case& c : cases) {
    std::string base = nameFromTitle(c.file, c.name);
    std::string name = base;
    for (int k = 2; used.count(name); ++k) name = base + "_" + std::to_string(k);
    used.insert(name);
    c.testName = name;
  }
}

}  // namespace orvane::testing
