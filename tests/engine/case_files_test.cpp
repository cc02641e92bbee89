// The case tables themselves: every file under cases/ is read by some test,
// and every case of a .cases file has a title of its own, so its test name
// is stable and says what it checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "case_table.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCasesDir = ORVANE_CASES_DIR;
const fs::path kTestsDir = kCasesDir.parent_path();

std::string testSources() {
  std::string all;
  for (const auto& e : fs::directory_iterator(kTestsDir))
    if (e.path().filename().string().ends_with("_test.cpp")) all += readWholeFile(e.path()) + "\n";
  return all;
}

// The directories (or root-level "dir.cases" files) that INSTANTIATE_CASES reads.
std::set<std::string> caseSuiteDirs(const std::string& sources) {
  std::set<std::string> dirs;
  std::regex instantiate(R"re(INSTANTIATE_CASES\(\s*\w+\s*,\s*"([^"]+)"\s*\))re");
  for (std::sregex_iterator it(sources.begin(), sources.end(), instantiate), end; it != end; ++it)
    dirs.insert((*it)[1]);
  return dirs;
}

std::vector<fs::path> caseFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kCasesDir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), kCasesDir));
  return files;
}

TEST(CaseFiles, EveryFileIsReadBySomeTest) {
  std::string sources = testSources();
  std::set<std::string> dirs = caseSuiteDirs(sources);
  ASSERT_FALSE(dirs.empty());
  for (const fs::path& rel : caseFiles()) {
    std::string first = rel.begin()->string();
    if (rel.extension() == ".cases") {
      bool read = rel.has_parent_path() ? dirs.count(first) > 0 : dirs.count(rel.stem().string()) > 0;
      EXPECT_TRUE(read) << rel << " is under no INSTANTIATE_CASES directory";
    } else {
      // Tables of other formats are opened by their file name, or all files
      // of their extension at once.
      bool named = sources.find("\"" + rel.filename().string() + "\"") != std::string::npos ||
                   sources.find("\"" + rel.extension().string() + "\"") != std::string::npos;
      EXPECT_TRUE(named) << rel << " is named by no test";
    }
  }
}

TEST(CaseFiles, TitlesAreUniqueWithinASuite) {
  for (const std::string& dir : caseSuiteDirs(testSources())) {
    std::map<std::string, std::string> firstTitle;  // test name -> title
    for (const EngineCase& c : loadCases(dir)) {
      EXPECT_FALSE(c.name.empty()) << c.file << ":" << c.line << " has no title";
      std::string name = nameFromTitle(c.file, c.name);
      auto [it, fresh] = firstTitle.emplace(name, c.name);
      EXPECT_TRUE(fresh) << c.file << ":" << c.line << " \"" << c.name
                         << "\" gives the same test name as \"" << it->second
                         << "\"; give it a title of its own";
    }
  }
}

}  // namespace
}  // namespace orvane::testing
