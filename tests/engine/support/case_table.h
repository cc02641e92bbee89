// Table-driven engine cases read from data files.
//
// A case file (tests/engine/cases/**/*.cases) holds blocks like:
//
//   # a comment line
//   === a.b on an array of objects
//   expr: a.b
//   input: {"a": [{"b": 1}, {"b": 2}]}
//   result: [1, 2]
//
// Keys, one per line, each value on the rest of that line:
//   expr:       the expression (required)
//   input:      the input document as JSON; absent means no input (Undefined)
//   input-file: a JSON file, relative to the .cases file, instead of input
//   result:     the expected result as JSON (compared exactly: number kinds,
//               key order; numbers by value, so a number read with more
//               digits than a double holds equals its double)
//   output:     the result's exact compact JSON text, as orvane-cli -c writes
//               it (numbers read from a document keep their digits there)
//   undefined:  (no value) the expected result is "no value"; the facade hands
//               that out as null, so this expects null, and $type of the
//               expression "undefined" (null itself would give "null")
//   error:      the expected JsonataException code, e.g. T2001, or "plain" for
//               an error without a code
//   message:    optional, with error: the expected message text
//   position:   optional, with error: the expected position
//   max-memory: the evaluation's memory budget in bytes (K or M after the
//               number for KiB or MiB); without it, the default budget
//
// Use from a test:
//
//   #include "case_table.h"
//   INSTANTIATE_CASES(Strings, "strings");   // every .cases file under cases/strings
//
// Each case parses and evaluates on a fresh Jsonata inside runWithEvaluationStack,
// then once more with the path fast paths turned off (evaluator/fast_paths.h):
// both runs must give the same result or the same error.
// A case's test name is its file's stem and its title, e.g.
// Cases/Strings.Case/substring_negative_start_counts_from_the_end, so adding
// or moving a case renames no other test. Titles are unique within a file
// (case_files_test checks it); a repeated one still gets a distinct name.
// ORVANE_CASE_READING chooses how the input is read: unset, the plain read;
// "projected", only what the expression can reach; "parallel", arrays split
// into chunks of one item on four threads; "projected-parallel", both. Every
// way must give the same results (ctest runs the tables each way).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "case_names.h"
#include "evaluator/fast_paths.h"
#include "orvane/jsonata.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane::testing {

struct EngineCase {
  std::string file;
  int line = 0;
  std::string name;
  std::string testName;  // a valid gtest name, unique among the loaded cases
  std::string expr;
  std::optional<std::string> input;
  std::optional<std::string> result;
  std::optional<std::string> output;
  bool expectUndefined = false;
  std::optional<std::string> error;
  std::optional<std::string> message;
  std::optional<long long> position;
  std::optional<size_t> maxMemory;
};

// The limits a case evaluates under.
inline EvaluationLimits limitsOf(const EngineCase& c) {
  EvaluationLimits limits;
  if (c.maxMemory) limits.maxMemoryBytes = *c.maxMemory;
  return limits;
}

// "4096", "64K", "2M".
inline size_t caseBytes(const std::string& text) {
  size_t end = 0;
  size_t n = std::stoull(text, &end);
  std::string suffix = text.substr(end);
  if (suffix == "K") return n << 10;
  if (suffix == "M") return n << 20;
  if (!suffix.empty()) throw std::runtime_error("max-memory: bytes, K or M, not " + text);
  return n;
}

// gtest prints a failing parameter with this instead of its bytes.
inline void PrintTo(const EngineCase& c, std::ostream* os) {
  *os << c.file << ":" << c.line << " " << c.name;
}

inline std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

inline std::string readWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<EngineCase> loadCases(const std::string& subdir) {
  namespace fs = std::filesystem;
  std::vector<EngineCase> cases;
  fs::path root = fs::path(ORVANE_CASES_DIR) / subdir;
  std::vector<fs::path> files;
  if (fs::is_regular_file(root.string() + ".cases")) files.push_back(root.string() + ".cases");
  if (fs::is_directory(root))
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.path().extension() == ".cases") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    int n = 0;
    EngineCase* current = nullptr;
    while (std::getline(in, line)) {
      ++n;
      if (line.rfind("===", 0) == 0) {
        cases.push_back({});
        current = &cases.back();
        current->file = f.filename().string();
        current->line = n;
        current->name = trimmed(line.substr(3));
        continue;
      }
      std::string t = trimmed(line);
      if (t.empty() || t[0] == '#' || !current) continue;
      size_t colon = line.find(':');
      std::string key = trimmed(line.substr(0, colon));
      std::string value = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
      if (key == "expr") current->expr = value;
      else if (key == "input") current->input = value;
      else if (key == "input-file") current->input = readWholeFile(f.parent_path() / value);
      else if (key == "result") current->result = value;
      else if (key == "output") current->output = value;
      else if (key == "undefined") current->expectUndefined = true;
      else if (key == "error") current->error = value;
      else if (key == "message") current->message = value;
      else if (key == "position") current->position = std::stoll(value);
      else if (key == "max-memory") current->maxMemory = caseBytes(value);
      else ADD_FAILURE() << f << ":" << n << ": unknown key '" << key << "'";
    }
  }
  assignTestNames(cases);
  return cases;
}

// v with every number in the engine's form: without the document text that a
// number read with more digits than a double holds keeps for writing.
inline Value engineForm(const Value& v) {
  if (!v.originalNumberText().empty()) return Value::real(v.asReal());
  if (v.isArray()) {
    Array items;
    for (const Value& item : v.asArray()) items.push_back(engineForm(item));
    return Value::array(std::move(items));
  }
  if (v.isObject()) {
    Object members;
    for (const auto& m : v.asObject()) members.set(m.key, engineForm(m.value));
    return Value::object(std::move(members));
  }
  return v;
}

// The outcome of one evaluation as text: the result's JSON, or the error.
inline std::string outcomeOf(const std::string& expr, const Value& input,
                             const EvaluationLimits& limits) {
  try {
    Value r = runWithEvaluationStack([&] {
      Jsonata query(fromUtf8(expr));
      return query.evaluate(input, limits);
    });
    return "result " + writeJson(r, JsonStyle::Compact);
  } catch (const JsonataException& e) {
    return "error " + e.toString();
  } catch (const PlainError& e) {
    return "plain error " + e.toString();
  }
}

// The path fast paths are optimisations of the general path evaluation:
// with them off, every case gives the same result or the same error.
// Expressions that read the clock or draw random numbers differ between any
// two runs and are left out.
inline void expectSameWithoutFastPaths(const EngineCase& c) {
  for (const char* varying : {"$random", "$shuffle", "$now", "$millis"})
    if (c.expr.find(varying) != std::string::npos) return;
  Value input;
  try {
    input = c.input ? parseJson(*c.input) : Value();
  } catch (const JsonError&) {
    return;
  }
  struct FastPathsOff {
    FastPathsOff() { setPathFastPaths(false); }
    ~FastPathsOff() { setPathFastPaths(true); }
  };
  std::string with = outcomeOf(c.expr, input, limitsOf(c));
  std::string without;
  {
    FastPathsOff off;
    without = outcomeOf(c.expr, input, limitsOf(c));
  }
  EXPECT_EQ(with, without) << "with and without the path fast paths";
}

// The case's input read the way ORVANE_CASE_READING says.
inline Value readCaseInput(const std::string& text, const Jsonata& query) {
  const char* mode = std::getenv("ORVANE_CASE_READING");
  std::string how = mode ? mode : "";
  JsonReadOptions options;
  std::shared_ptr<const JsonProjection> projection;
  if (how.find("projected") != std::string::npos) {
    projection = query.inputProjection();
    options.projection = projection.get();
  }
  if (how.find("parallel") != std::string::npos) {
    options.parallelBytes = 0;
    options.chunkBytes = 1;
    options.threads = 4;
  }
  return parseJson(text, options);
}

inline void runCase(const EngineCase& c) {
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name + "  expr: " + c.expr);
  expectSameWithoutFastPaths(c);
  try {
    Value input = c.input ? parseJson(*c.input) : Value();
    Value result = runWithEvaluationStack([&] {
      Jsonata query(fromUtf8(c.expr));
      return query.evaluate(c.input ? readCaseInput(*c.input, query) : Value(), limitsOf(c));
    });
    if (c.error) {
      FAIL() << "expected error " << *c.error << ", got " << writeJson(result, JsonStyle::Compact);
    }
    if (c.expectUndefined) {
      EXPECT_TRUE(result.isNull()) << writeJson(result, JsonStyle::Compact);
      // The facade hands out no value as null; $type tells them apart.
      Value type = runWithEvaluationStack([&] {
        Jsonata query(fromUtf8("$type((" + c.expr + "\n))"));
        return query.evaluate(input, limitsOf(c));
      });
      EXPECT_EQ(writeJson(type, JsonStyle::Compact), "\"undefined\"") << "a value, not no value";
    } else if (c.result || c.output) {
      if (c.result) {
        EXPECT_EQ(writeJson(engineForm(result), JsonStyle::Compact),
                  writeJson(engineForm(parseJson(*c.result)), JsonStyle::Compact));
      }
      if (c.output) {
        EXPECT_EQ(writeJson(result, JsonStyle::Compact), *c.output);
      }
    } else {
      ADD_FAILURE() << "case has no result, output, undefined or error line";
    }
  } catch (const JsonataException& e) {
    if (!c.error) {
      FAIL() << "unexpected " << e.toString();
    }
    EXPECT_EQ(e.code(), *c.error) << e.toString();
    if (c.message) {
      EXPECT_EQ(e.message(), *c.message);
    }
    if (c.position) {
      EXPECT_EQ(e.position(), *c.position) << e.toString();
    }
  } catch (const PlainError& e) {
    if (!c.error) {
      FAIL() << "unexpected " << e.toString();
    }
    EXPECT_EQ("plain", *c.error) << e.toString();
    if (c.message) {
      EXPECT_EQ(e.message().value_or(""), *c.message);
    }
  } catch (const JsonError& e) {
    FAIL() << "bad JSON in case: " << e.what();
  }
}

inline std::string caseName(const ::testing::TestParamInfo<EngineCase>& info) {
  return info.param.testName;
}

class EngineCases : public ::testing::TestWithParam<EngineCase> {};

}  // namespace orvane::testing

#define INSTANTIATE_CASES(Suite, subdir)                                                 \
  class Suite : public ::orvane::testing::EngineCases {};                                \
  TEST_P(Suite, Case) { ::orvane::testing::runCase(GetParam()); }                        \
  INSTANTIATE_TEST_SUITE_P(Cases, Suite,                                                 \
                           ::testing::ValuesIn(::orvane::testing::loadCases(subdir)),   \
                           ::orvane::testing::caseName)
