// orvane-cli end to end: each case runs the real binary in tests/cli/fixtures
// with its arguments and standard input, and checks the exit status,
// standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs orvane-cli with args, feeding `input` on standard input.
CliRun runCli(const std::vector<std::string>& args, const std::string& input) {
  fs::path dir = fs::temp_directory_path() / ("orvane-cli-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(ORVANE_TESTS_DIR "/cli/fixtures") != 0) _exit(127);
    int in = open((dir / "in").c_str(), O_RDONLY);
    int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(ORVANE_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ORVANE_CLI_PATH, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  CliRun r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = readFile(dir / "out");
  r.err = readFile(dir / "err");
  fs::remove_all(dir);
  return r;
}

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;  // exact
  std::string err;  // exact, or an ECMAScript regex when errIsPattern
  bool errIsPattern = false;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const char* const kUsageTail = "Try 'orvane-cli --help' for more information.\n";

std::string usage(const std::string& message) { return "orvane-cli: " + message + "\n" + kUsageTail; }

const CliCase kCases[] = {
    // Queries and output forms.
    {"pretty_by_default", {"orders.items.price", "shop.json"}, "", 0, "[\n\t14.5,\n\t11.0,\n\t9.9\n]\n", ""},
    {"compact",
     {"-c", R"(orders.{"id": id, "total": $sum(items.(price * qty))})", "shop.json"},
     "", 0, R"([{"id":"A-1001","total":36.5},{"id":"A-1002","total":29.700000000000003})" "]\n", ""},
    {"non_ascii_through", {"orders[customer = \"Kenji Watanabe\"].items.title", "shop.json"}, "", 0,
     "\"ノルウェイの森\"\n", ""},
    {"reads_standard_input", {"--compact", "a.b"}, R"({"a": {"b": [1, {"c": "é"}]}})", 0,
     "[1,{\"c\":\"é\"}]\n", ""},
    {"dash_is_standard_input", {"-c", "$count(a)", "-"}, R"({"a": [1, 2, 3]})", 0, "3\n", ""},
    {"no_result_is_null", {"nothing", "shop.json"}, "", 0, "null\n", ""},
    {"null_input", {"-n", "1 + 2"}, "", 0, "3\n", ""},
    {"null_input_reads_nothing", {"-n", "$"}, "not json at all", 0, "null\n", ""},
    {"expression_after_double_dash", {"-n", "--", "-5"}, "", 0, "-5\n", ""},
    {"byte_order_mark", {"-c", "$", "bom.json"}, "", 0, "{\"b\":[true,null]}\n", ""},
    {"xml_result", {"--xml", "orders[0].items[0]", "shop.json"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <title>Die Blechtrommel</title>\n"
     "  <price>14.5</price>\n  <qty>1</qty>\n</root>\n", ""},
    {"time_on_standard_error", {"--time", "-c", "shop", "shop.json"}, "", 0, "\"Blue Heron Books\"\n",
     R"(time: read \d+\.\d\d ms, parse \d+\.\d\d ms, evaluate \d+\.\d\d ms, write \d+\.\d\d ms
)", true},

    // Query errors: the text form, then the expression with a caret.
    {"syntax_error_with_caret", {"a.b!c", "shop.json"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 3 (token: \"!\")\na.b!c\n   ^\n"},
    {"evaluation_error_with_caret", {"$undefinedFn(1)", "shop.json"}, "", 1, "",
     "JsonataException: T1005 - Attempted to invoke a non-function at position 12\n"
     "$undefinedFn(1)\n            ^\n"},
    {"caret_on_the_line_of_the_error", {"-n", "(\n  $x := [1];\n  $x.y!z\n)"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 21 (token: \"!\")\n"
     "(\n  $x := [1];\n  $x.y!z\n      ^\n)\n"},
    {"caret_counts_characters_not_units", {"-n", "\"😀é\" ! 1"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 6 (token: \"!\")\n"
     "\"😀é\" ! 1\n     ^\n"},
    {"error_without_code", {"-n", "$error(\"boom\")"}, "", 1, "", "Exception: boom\n"},
    {"time_limit", {"-n", "--timeout", "50", "$sum([1..3000].($sum([1..3000].($ * 2))))"}, "", 1, "",
     R"(JsonataException: U1001 - Expression evaluation timeout: Check for infinite loop at position \d+
[^\n]*
 *\^
)", true},
    {"endless_recursion_is_an_error",
     {"-n", "($f := function($x) { $f($x) + 1 }; $f(1))"}, "", 1, "",
     R"(JsonataException: U1001 - Stack overflow error: [^\n]* at position \d+
[^\n]*
 *\^
)", true},

    // Bad input documents: the reader's located error.
    {"bad_json_file", {"a", "bad.json"}, "", 2, "",
     "orvane-cli: bad.json: Unexpected character ',' at line 3, column 5 (byte offset 17)\n"},
    {"bad_json_on_standard_input", {"a"}, "{\"a\": tru}", 2, "",
     "orvane-cli: standard input: Invalid literal (true, false or null expected) at line 1, "
     "column 7 (byte offset 6)\n"},
    {"empty_standard_input", {"a"}, "", 2, "",
     "orvane-cli: standard input: Empty document (no JSON value) at line 1, column 1 (byte offset 0)\n"},
    {"missing_file", {"a", "missing.json"}, "", 66, "",
     "orvane-cli: cannot read missing.json: No such file or directory\n"},
    {"directory_as_file", {"a", "."}, "", 66, "", "orvane-cli: cannot read .: Is a directory\n"},

    // --ast.
    {"ast", {"--ast", "a.b[0]"}, "", 0,
     "PathNode()\n  NameNode(a)\n  FilterNode()\n    NameNode(b)\n    NumberNode(0)\n", ""},
    {"ast_error_is_one_line", {"--ast", "a.b!"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 3 (token: \"!\")\n"},

    // --format.
    {"format_pretty", {"--format", "pretty", "bom.json"}, "", 0, "{\n\t\"b\": [\n\t\ttrue,\n\t\tnull\n\t]\n}\n", ""},
    {"format_compact_from_standard_input", {"--format=compact"}, "[ 1 , {\"a\" : [ ] } ]", 0,
     "[1,{\"a\":[]}]\n", ""},
    {"format_xml", {"--format", "xml", "bom.json"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <b>true</b>\n  <b />\n</root>\n", ""},
    {"format_bad_json", {"--format", "compact", "bad.json"}, "", 2, "",
     "orvane-cli: bad.json: Unexpected character ',' at line 3, column 5 (byte offset 17)\n"},

    // Usage errors.
    {"no_arguments", {}, "", 64, "", usage("no EXPRESSION given")},
    {"unknown_option", {"--pretty", "a"}, "", 64, "", usage("unknown option '--pretty'")},
    {"too_many_arguments", {"a", "shop.json", "more.json"}, "", 64, "",
     usage("too many arguments: EXPRESSION [FILE] expected")},
    {"null_input_with_file", {"-n", "a", "shop.json"}, "", 64, "", usage("-n reads no FILE")},
    {"bad_timeout", {"--timeout", "soon", "a"}, "", 64, "",
     usage("--timeout takes a positive number of milliseconds, not 'soon'")},
    {"missing_option_value", {"a", "--timeout"}, "", 64, "", usage("--timeout needs a value")},
    {"two_output_forms", {"-c", "--xml", "a"}, "", 64, "", usage("--xml contradicts an earlier output option")},
    {"bad_format_name", {"--format", "yaml"}, "", 64, "",
     usage("--format takes pretty, compact or xml, not 'yaml'")},
    {"ast_with_a_file", {"--ast", "a", "shop.json"}, "", 64, "", usage("--ast takes only the expression")},
    {"output_option_with_format", {"--format", "pretty", "-c"}, "", 64, "",
     usage("-c contradicts an earlier output option")},
    {"query_option_with_ast", {"--ast", "a", "-n"}, "", 64, "",
     usage("-n, -c, --xml and --timeout apply to queries only")},
};

class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, Runs) {
  const CliCase& c = GetParam();
  CliRun r = runCli(c.args, c.input);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.out);
  if (c.errIsPattern) EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
  else EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

TEST(CliHelp, DocumentsEveryOptionAndStatus) {
  CliRun r = runCli({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text : {"Usage: orvane-cli [OPTIONS] EXPRESSION [FILE]", "--null-input", "--compact",
                           "--xml", "--time", "--timeout MS", "--ast", "--format", "--help", "  64 "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(CliDepth, DeepDocumentsReadUpToTheLimitAndFailCleanlyBeyond) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  CliRun ok = runCli({"--format", "compact"}, nested(10000));
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, nested(10000) + "\n");
  CliRun deep = runCli({"--format", "compact"}, nested(10001));
  EXPECT_EQ(deep.status, 2);
  EXPECT_EQ(deep.err, "orvane-cli: standard input: Nesting deeper than 10000 levels at line 1, "
                      "column 10001 (byte offset 10000)\n");
}

}  // namespace
