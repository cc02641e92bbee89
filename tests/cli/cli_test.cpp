// orvane-cli end to end: each case runs the real binary in tests/cli/fixtures
// with its arguments and standard input, and checks the exit status,
// standard output and standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

// Drives the command-line tool from tables of cases and from documents built in code. Rows of
// kCases go through Cli to expectCliCase, while kOutputCases and kMemoryCases feed suites that
// call runCli with a special output target or a memory limit and compare the fields of the
// returned CliRun. The other tests call runCli themselves, for help, nesting depth, large
// documents and memory. A row here gives name, arguments, standard input, status, standard output
// and standard error; a final true makes the standard error a regular expression. Statuses
// separate the failures: 1 for the query, 2 for bad JSON, 64 for usage, 66 for an unreadable file,
// 70 for exhausted memory, 74 for output.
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
    {"query_keeps_digits_of_a_number_it_returns", {"-c", "[id, id + 1]"}, R"({"id": 12345678901234567890})", 0,
     "[12345678901234567890,12345678901234567000.0]\n", ""},
    {"dash_is_standard_input", {"-c", "$count(a)", "-"}, R"({"a": [1, 2, 3]})", 0, "3\n", ""},
    {"no_result_is_null", {"nothing", "shop.json"}, "", 0, "null\n", ""},
    {"null_input", {"-n", "1 + 2"}, "", 0, "3\n", ""},
    {"null_input_reads_nothing", {"-n", "$"}, "not json at all", 0, "null\n", ""},
    {"expression_after_double_dash", {"-n", "--", "-5"}, "", 0, "-5\n", ""},
    {"double_dash_then_expression_and_file", {"--", "-orders[0].items[0].qty", "shop.json"}, "", 0, "-1\n", ""},
    {"double_dash_then_dash_file", {"-c", "--", "a", "-"}, "{\"a\": [1]}", 0, "[1]\n", ""},
    {"byte_order_mark", {"-c", "$", "bom.json"}, "", 0, "{\"b\":[true,null]}\n", ""},
    // The input itself, written from its text: what its value writes.
    {"input_itself_as_its_value_writes_it", {"-c", " $ "},
     "{\"a\": [1.50, -0, 1e2, 12345678901234567890], \"s\": \"\\u0041\\/\\ud800\"}", 0,
     "{\"a\":[1.5,0,100.0,12345678901234567890],\"s\":\"A/\\ud800\"}\n", ""},
    {"input_itself_pretty_with_a_repeated_key", {"$$"}, "{\"a\": 1, \"a\": [2]}", 0,
     "{\n\t\"a\": [\n\t\t2\n\t]\n}\n", ""},
    {"input_itself_raw", {"-r", "$"}, "\"line\\nbreak\"", 0, "line\nbreak\n", ""},
    {"input_itself_null_with_exit_status", {"-e", "$"}, "null", 3, "null\n", ""},
    {"input_itself_broken", {"-c", "$"}, "[1,\n 2,,3]", 2, "",
     "orvane-cli: standard input: Unexpected character ',' at line 2, column 4 (byte offset 7)\n"},
    {"xml_result", {"--xml", "orders[0].items[0]", "shop.json"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <title>Die Blechtrommel</title>\n"
     "  <price>14.5</price>\n  <qty>1</qty>\n</root>\n", ""},
    {"function_result_as_its_text", {"-n", "function($x) { $x }"}, "", 0, "\"function($x)\"\n", ""},
    {"functions_and_regexes_inside_a_result", {"-n", "-c", "[/ab/i, $uppercase, {\"f\": function($a, $b) {1}}]"},
     "", 0, "[\"/ab/i\",\"$uppercase\",{\"f\":\"function($a, $b)\"}]\n", ""},
    {"functions_and_regexes_as_xml", {"-n", "--xml", "{\"f\": $uppercase, \"r\": /x+/}"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <f>$uppercase</f>\n  <r>/x+/</r>\n</root>\n", ""},
    {"no_result_as_xml", {"-n", "--xml", "nothing"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root />\n", ""},
    {"options_after_the_operands", {"$count(a)", "-", "--compact"}, R"({"a": [1, 2]})", 0, "2\n", ""},
    {"option_value_after_equals", {"-n", "--timeout=60000", "[1..3]"}, "", 0, "[\n\t1,\n\t2,\n\t3\n]\n", ""},
    // Beyond what a clock deadline can hold: a limit far away, not one already passed.
    {"huge_time_limit_is_no_limit", {"-n", "--timeout", "9223372036854775807", "$sum([1..2000].($ * 2))"}, "",
     0, "4002000\n", ""},
    {"time_limit_beyond_64_bits", {"-n", "--timeout=99999999999999999999999", "$sum([1..2000])"}, "", 0,
     "2001000\n", ""},
    {"time_of_ast", {"--time", "--ast", "a"}, "", 0, "NameNode(a)\n",
     R"(time: parse \d+\.\d\d ms, write \d+\.\d\d ms
)", true},
    {"time_of_format", {"--format", "compact", "--time", "bom.json"}, "", 0, "{\"b\":[true,null]}\n",
     R"(time: read \d+\.\d\d ms, write \d+\.\d\d ms
)", true},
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
    {"caret_counts_characters_not_units", {"-n", "\"𝄞é\" ! 1"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 6 (token: \"!\")\n"
     "\"𝄞é\" ! 1\n     ^\n"},
    // A terminal gives wide characters two columns and combining marks none.
    {"caret_after_wide_characters", {"-n", "\"ノルウェイ\" ! 1"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 8 (token: \"!\")\n"
     "\"ノルウェイ\" ! 1\n             ^\n"},
    {"caret_after_emoji_and_hangul", {"-n", "\"😀한\" ! 1"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 6 (token: \"!\")\n"
     "\"😀한\" ! 1\n       ^\n"},
    {"caret_after_combining_mark", {"-n", "\"e\u0301\" ! 1"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 5 (token: \"!\")\n"
     "\"e\u0301\" ! 1\n    ^\n"},
    {"caret_keeps_tabs", {"-n", "\t$x !"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 4 (token: \"!\")\n\t$x !\n\t   ^\n"},
    {"caret_past_the_end_of_a_multiline_expression", {"-n", "(\n  1 +\n"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token:  at position 8 (token: \"\")\n(\n  1 +\n\n^\n"},
    {"caret_past_the_end_of_one_line", {"-n", "(1 +"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token:  at position 4 (token: \"\")\n(1 +\n    ^\n"},
    {"caret_under_an_empty_expression", {"-n", ""}, "", 1, "",
     "JsonataException: S0500 - Empty expression at position 0\n\n^\n"},
    // The error line stays one line when its message or token holds a line break.
    {"line_break_in_a_token", {"-n", "[1 \"a\nb\"]"}, "", 1, "",
     "JsonataException: S0202 - Expected ']', found 'a\\nb' at position 3 (token: \"a\\nb\")\n"
     "[1 \"a\n   ^\nb\"]\n"},
    {"line_break_in_a_plain_error", {"-n", "$error(\"one\\ntwo\\r\\u0007\")"}, "", 1, "",
     "Exception: one\\ntwo\\r\\u0007\n"},
    {"line_break_in_an_ast_error", {"--ast", "[1 \"a\nb\"]"}, "", 1, "",
     "JsonataException: S0202 - Expected ']', found 'a\\nb' at position 3 (token: \"a\\nb\")\n"},
    {"error_without_code", {"-n", "$error(\"boom\")"}, "", 1, "", "Exception: boom\n"},
    {"time_limit", {"-n", "--timeout", "50", "$sum([1..3000].($sum([1..3000].($ * 2))))"}, "", 1, "",
     R"(JsonataException: U1001 - Expression evaluation timeout: Check for infinite loop at position \d+
[^\n]*
 *\^
)", true},
    // Resolving the "%" steps of this path is quadratic in its length: the
    // time limit bounds the parse as well as the evaluation.
    {"time_limit_bounds_the_parse", {"-n", "--timeout", "50", "-f", "long_parent_path.jsonata"}, "", 1, "",
     R"(JsonataException: U1001 - Expression evaluation timeout: Check for infinite loop at position \d+
[^\n]*
 *\^
)", true},
    {"memory_budget", {"-n", "--max-memory", "1M", "[1..100000]"}, "", 1, "",
     "JsonataException: U1002 - The evaluation needs more memory than its budget of 1048576 bytes "
     "at position 2\n[1..100000]\n  ^\n"},
    {"memory_budget_holds_for_each_line", {"-l", "-c", "--max-memory=64K", "[1..$]"}, "3\n100000\n", 1,
     "[1,2,3]\n",
     "JsonataException: U1002 - The evaluation needs more memory than its budget of 65536 bytes "
     "at position 2\n[1..$]\n  ^\norvane-cli: standard input: the value at line 2 failed\n"},
    {"memory_budget_that_fits", {"-n", "-c", "--max-memory", "64k", "$count([1..1000])"}, "", 0, "1000\n", ""},
    {"memory_budget_in_gigabytes", {"-n", "--max-memory", "2G", "$count([1..100000])"}, "", 0, "100000\n",
     ""},
    {"memory_budget_beyond_64_bits_is_no_limit",
     {"-n", "--max-memory", "99999999999999999999999", "$count([1..100000])"}, "", 0, "100000\n", ""},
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
    {"file_name_with_a_line_break", {"a", "no\nsuch.json"}, "", 66, "",
     "orvane-cli: cannot read no\\nsuch.json: No such file or directory\n"},

    // --ast.
    {"ast", {"--ast", "a.b[0]"}, "", 0,
     "PathNode()\n  NameNode(a)\n  FilterNode()\n    NameNode(b)\n    NumberNode(0)\n", ""},
    {"ast_error_is_one_line", {"--ast", "a.b!"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 3 (token: \"!\")\n"},
    {"ast_line_breaks_stay_in_their_node", {"--ast", "\"a\\nb\" & `x\ny`"}, "", 0,
     "BinaryNode(&)\n  StringNode(\"a\\nb\")\n  NameNode(x\\ny)\n", ""},
    {"ast_of_every_kind_of_child",
     {"--ast", "$f := function($x, $y) { $x ? -$y : {\"k\": [1..2]} }"}, "", 0,
     "AssignmentNode(f)\n  LambdaNode(2 params)\n    ConditionalNode()\n      VariableNode($x)\n"
     "      UnaryNode(-)\n        VariableNode($y)\n      ObjectNode(1 pairs)\n        StringNode(\"k\")\n"
     "        ArrayNode(1 elements)\n          RangeNode()\n            NumberNode(1)\n            NumberNode(2)\n",
     ""},
    {"ast_with_parent_slots", {"--ast", "a.b.%"}, "", 0,
     "PathNode()\n  PathNode()\n    NameNode(a)\n    NameNode(b, ancestor=ParentSlot(!0, level=0, index=0))\n"
     "  ParentNode(!0)\n", ""},

    // --format.
    {"format_pretty", {"--format", "pretty", "bom.json"}, "", 0, "{\n\t\"b\": [\n\t\ttrue,\n\t\tnull\n\t]\n}\n", ""},
    {"format_compact_from_standard_input", {"--format=compact"}, "[ 1 , {\"a\" : [ ] } ]", 0,
     "[1,{\"a\":[]}]\n", ""},
    {"format_dash_is_standard_input", {"--format", "pretty", "-"}, "{\"a\":[]}", 0, "{\n\t\"a\": []\n}\n", ""},
    {"format_keeps_digits_a_double_cannot_hold", {"--format", "compact"},
     "{\"id\": 12345678901234567890, \"tiny\": 1e-400, \"price\": 1.50}", 0,
     "{\"id\":12345678901234567890,\"tiny\":1e-400,\"price\":1.5}\n", ""},
    {"format_pretty_keeps_digits_a_double_cannot_hold", {"--format", "pretty"}, "[99999999999999999999]", 0,
     "[\n\t99999999999999999999\n]\n", ""},
    {"format_escapes_as_the_writer_writes_them", {"--format", "pretty"},
     "{\"s\": \"\\u0041\\u00e9\\/\\ud83d\\ude00\\ud800\\u001F\", \"n\": [-0, 1E2, 2.50, 0.1]}", 0,
     "{\n\t\"s\": \"A\u00e9/\U0001F600\\ud800\\u001f\",\n\t\"n\": [\n\t\t0,\n\t\t100.0,\n\t\t2.5,\n\t\t0.1\n\t]\n}\n",
     ""},
    {"format_repeated_key_keeps_the_later_value", {"--format", "compact"},
     "{\"a\": 1, \"b\": [2], \"\\u0061\": 3}", 0, "{\"a\":3,\"b\":[2]}\n", ""},
    {"format_second_value_is_an_error", {"--format", "compact"}, "[1] [2]", 2, "",
     "orvane-cli: standard input: Unexpected text after the JSON value at line 1, column 5 (byte offset 4); "
     "use --lines or --slurp to read several values\n"},
    {"format_xml", {"--format", "xml", "bom.json"}, "", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <b>true</b>\n  <b />\n</root>\n", ""},
    {"format_bad_json", {"--format", "compact", "bad.json"}, "", 2, "",
     "orvane-cli: bad.json: Unexpected character ',' at line 3, column 5 (byte offset 17)\n"},

    // Usage errors.
    {"no_arguments", {}, "", 64, "", usage("no EXPRESSION given")},
    {"unknown_option", {"--pretty", "a"}, "", 64, "", usage("unknown option '--pretty'")},
    {"expression_that_looks_like_an_option", {"-n", "-1 + 2"}, "", 64, "",
     usage("unknown option '-1 + 2' (put -- before an EXPRESSION that starts with \"-\")")},
    {"unknown_option_with_a_line_break", {"--x\ny", "a"}, "", 64, "", usage("unknown option '--x\\ny'")},
    {"too_many_arguments", {"a", "shop.json", "more.json"}, "", 64, "",
     usage("too many arguments: EXPRESSION [FILE] expected")},
    {"null_input_with_file", {"-n", "a", "shop.json"}, "", 64, "", usage("-n reads no FILE")},
    {"bad_timeout", {"--timeout", "soon", "a"}, "", 64, "",
     usage("--timeout takes a positive number of milliseconds, not 'soon'")},
    {"zero_timeout", {"--timeout=0", "a"}, "", 64, "",
     usage("--timeout takes a positive number of milliseconds, not '0'")},
    {"negative_timeout", {"--timeout", "-5", "a"}, "", 64, "",
     usage("--timeout takes a positive number of milliseconds, not '-5'")},
    {"missing_option_value", {"a", "--timeout"}, "", 64, "", usage("--timeout needs a value")},
    {"bad_memory_budget", {"--max-memory", "lots", "a"}, "", 64, "",
     usage("--max-memory takes a positive number of bytes (K, M or G after it for KiB, MiB or GiB), "
           "not 'lots'")},
    {"zero_memory_budget", {"--max-memory=0", "a"}, "", 64, "",
     usage("--max-memory takes a positive number of bytes (K, M or G after it for KiB, MiB or GiB), "
           "not '0'")},
    {"memory_budget_with_an_unknown_unit", {"--max-memory", "5T", "a"}, "", 64, "",
     usage("--max-memory takes a positive number of bytes (K, M or G after it for KiB, MiB or GiB), "
           "not '5T'")},
    {"missing_memory_budget", {"a", "--max-memory"}, "", 64, "", usage("--max-memory needs a value")},
    {"memory_budget_with_ast", {"--ast", "a", "--max-memory", "1M"}, "", 64, "",
     usage("--max-memory applies to queries only")},
    {"two_output_forms", {"-c", "--xml", "a"}, "", 64, "", usage("--xml contradicts an earlier output option")},
    {"bad_format_name", {"--format", "yaml"}, "", 64, "",
     usage("--format takes pretty, compact or xml, not 'yaml'")},
    {"ast_with_a_file", {"--ast", "a", "shop.json"}, "", 64, "", usage("--ast takes only the expression")},
    {"output_option_with_format", {"--format", "pretty", "-c"}, "", 64, "",
     usage("-c contradicts an earlier output option")},
    {"query_option_with_ast", {"--ast", "a", "-n"}, "", 64, "",
     usage("-n, -c, --xml and --timeout apply to queries only")},
};

// Holds no state of its own, so rows cannot influence one another through the fixture and may be
// added, removed or reordered freely. It exists to tie the CliCase parameter to a suite name.
class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, Runs) {
  // The comparison lives in the shared helper, which CliStreams calls too, so a change to how it
  // matches output affects both suites.
  expectCliCase(GetParam());
}

// The row's name becomes the last part of the test name, as in Cases/Cli.Runs/pretty_by_default,
// which is what a filter selects. GoogleTest accepts letters, digits and underscores there and
// needs each name to be unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// Looks for fragments of the help text instead of comparing it whole, so descriptions can be
// reworded while the option spellings and the status list must stay.
TEST(CliHelp, DocumentsEveryOptionAndStatus) {
  CliRun r = runCli({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  // Help that was asked for is a normal result: it belongs on standard output with status 0,
  // unlike the usage errors in kCases, which end with 64 and write to standard error.
  EXPECT_EQ(r.err, "");
  // Each missing fragment is reported separately with its own text, because EXPECT_NE does not
  // stop the loop.
  for (const char* text : {"Usage: orvane-cli [OPTIONS] EXPRESSION [FILE]", "--null-input", "--compact",
                           "--xml", "--time", "--timeout MS", "--max-memory SIZE", "--ast", "--format", "--help", "  64 "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // The blanks are part of the match. "  0   " needs two blanks before the digit and three after
  // it, which picks out an entry of the status list and not a digit inside a sentence; changing
  // the column widths of the help breaks these entries. Status 3 is looked for in the help test of
  // the stream options.
  for (const char* text : {"-n, --null-input", "-c, --compact", "-h, --help", "  --  ", "  0   ", "  1   ",
                           "  2   ", "  66  ", "  70  ", "  74  ", "writes null", "pretty|compact|xml"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Standard output that cannot take the result: a full device is reported
// (exit 74), a pipe whose reader has gone ends the tool quietly with the same
// status, never by a signal.
struct OutputCase {
  // Serves as the test name's suffix and as the text PrintTo shows, so it must be unique and made
  // of letters, digits and underscores.
  const char* name;
  // There is no field for standard input, since the test passes an empty one. A row therefore has
  // to use -n, name a fixture file or choose a mode that needs no input, such as --help or --ast.
  std::vector<std::string> args;
  Stdout target;
  // Compared whole with standard error. An empty string is a real expectation: for a closed pipe,
  // a message of any kind fails the row.
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The rows vary what produces the text (a query, the help, a syntax tree, a formatted document),
// because each of these has to notice a failed write and end with the same status. "No space left
// on device" is the C library's wording for ENOSPC.
const OutputCase kOutputCases[] = {
    {"query_to_full_device", {"-n", "1"}, Stdout::Full,
     "orvane-cli: cannot write the output: No space left on device\n"},
    {"help_to_full_device", {"--help"}, Stdout::Full,
     "orvane-cli: cannot write the output: No space left on device\n"},
    {"format_to_full_device", {"--format", "xml", "shop.json"}, Stdout::Full,
     "orvane-cli: cannot write the output: No space left on device\n"},
    {"query_to_closed_pipe", {"orders", "shop.json"}, Stdout::ClosedPipe, ""},
    {"ast_to_closed_pipe", {"--ast", "a.b"}, Stdout::ClosedPipe, ""},
    {"format_to_closed_pipe", {"--format", "pretty", "shop.json"}, Stdout::ClosedPipe, ""},
};

// A separate fixture is needed because TestWithParam is bound to one parameter type, and these
// rows carry an output target in place of expected output.
class CliOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CliOutput, FailsWithTheOutputStatus) {
  const OutputCase& c = GetParam();
  // What reached standard output is not compared: neither target hands back a text to check, so
  // status and standard error carry the whole verdict.
  CliRun r = runCli(c.args, "", c.target);
  // The status is the same for both targets, which is why the rows have no field for it; a script
  // can tell a failed write from a failed query (1) or bad input (2).
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliOutput, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// Pins the nesting limit from both sides: 10000 levels must pass and 10001 must fail, so an
// off-by-one in either direction shows up. A changed limit has to be changed in both calls and in
// the expected message.
TEST(CliDepth, DeepDocumentsReadUpToTheLimitAndFailCleanlyBeyond) {
  // Builds depth opening brackets followed by as many closing ones: nested(2) is [[]]. The text
  // has no white space, so its compact form is the text itself and the expected output needs just
  // a line break added.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  CliRun ok = runCli({"--format", "compact"}, nested(10000));
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, nested(10000) + "\n");
  CliRun deep = runCli({"--format", "compact"}, nested(10001));
  EXPECT_EQ(deep.status, 2);
  // The error points at the bracket that goes one level too deep, not at the end of the text.
  // Brackets 1 to 10000 occupy offsets 0 to 9999, so the offending one has offset 10000 and,
  // counting from one, column 10001.
  EXPECT_EQ(deep.err, "orvane-cli: standard input: Nesting deeper than 10000 levels at line 1, "
                      "column 10001 (byte offset 10000)\n");
}

// A document of some megabytes is read into memory of its own (in huge
// pages, in slices on several threads) and, for --format, written again
// token by token: the same text as a small one, the same located error
// when it is broken near its end.
TEST(CliLargeDocument, ReadsFormatsAndFailsAsASmallOne) {
  std::string items;
  for (int i = 0; i < 200000; ++i) {
    if (i) items += ',';
    // Each item mixes values that are easy to damage: a two-byte ë, a 20-digit integer that a
    // double cannot hold exactly, a fraction of .25 that prints back unchanged, and an escape that
    // must come out decoded. Some counters wrap at different lengths (97, 10, 1000), so
    // neighbouring items differ and a lost or swapped piece changes the text.
    items += "{\"id\":" + std::to_string(i) + ",\"name\":\"Zoë " + std::to_string(i % 97) +
             "\",\"big\":1234567890123456789" + std::to_string(i % 10) + ",\"price\":" +
             std::to_string(i % 1000) + ".25,\"tags\":[\"a\\u0041\",true,null]}";
  }
  std::string doc = "{\"items\":[" + items + "]}";
  // Stops the test if the document gets too small. Otherwise, shortening the items or lowering
  // their number would leave a test that still passes but no longer covers the large-document
  // path.
  ASSERT_GT(doc.size(), size_t(17) << 20);  // three slices
  std::string expected = "{\"items\":[" + std::regex_replace(items, std::regex("\\\\u0041"), "A") + "]}\n";
  CliRun compact = runCli({"--format", "compact"}, doc);
  EXPECT_EQ(compact.status, 0) << compact.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, many megabytes each,
  // when they differ.
  EXPECT_TRUE(compact.out == expected);
  CliRun pretty = runCli({"--format", "pretty"}, doc);
  EXPECT_EQ(pretty.status, 0) << pretty.err;
  // Checks the pretty form without building an expected pretty text: reading it again and
  // compacting it must give the same bytes as compacting the original. It also gives the reader a
  // second large input, this time full of line breaks and tabs.
  CliRun back = runCli({"--format", "compact"}, pretty.out);
  EXPECT_TRUE(back.out == expected);
  CliRun query = runCli({"-c", "[$count(items), items[-1].big, items[199999].name]"}, doc);
  // Both indexes reach the last item, number 199999. Its last digit 9 completes the big number to
  // 12345678901234567899, which must keep all its digits, and 199999 % 97 is 82, which gives the
  // name.
  EXPECT_EQ(query.out, "[200000,12345678901234567899,\"Zoë 82\"]\n");
  // Takes off the closing "]}" and puts ",]}" in its place, so the array ends in a comma with no
  // item after it. The fault comes two bytes before the end, after the whole of the valid data has
  // been read.
  std::string broken = doc.substr(0, doc.size() - 2) + ",]}";
  // Runs the same broken text through formatting and through a query, since both must report the
  // identical place.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--format", "compact"}, std::vector<std::string>{"$count(items)"}}) {
    CliRun r = runCli(args, broken);
    EXPECT_EQ(r.status, 2) << args[0];
    // Although nearly the whole document is valid, no part of its formatted text may appear before
    // the error.
    EXPECT_EQ(r.out, "") << args[0];
    // The text grew by one byte, and the offending ']' is its second last, hence offset size - 2.
    // The column is that offset plus one even though the names contain a two-byte ë, so columns of
    // input errors count bytes, unlike the caret of query errors.
    EXPECT_EQ(r.err, "orvane-cli: standard input: Unexpected character ']' at line 1, column " +
                         std::to_string(broken.size() - 1) + " (byte offset " +
                         std::to_string(broken.size() - 2) + ")\n")
        << args[0];
  }
}

// Writing XML recurses per level; it must not need more than a small
// main-thread stack gives.
TEST(CliDepth, DeepDocumentsAsXmlUnderASmallStack) {
  // The indentation makes the expected text grow with the square of the depth: 1500 levels already
  // need about 4.5 million blanks.
  const size_t depth = 1500;
  std::string doc, xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  for (size_t i = 0; i < depth; ++i) doc += "{\"a\":";
  // Completes objects nested through the single key a; a depth of 2 would give {"a":{"a":1}}.
  doc += "1" + std::string(depth, '}');
  // Writes the opening tags, each two blanks deeper than the one before; the innermost element
  // holds the 1 and is closed on its own line. No extra root element surrounds them, because the
  // outermost key takes that place here.
  for (size_t i = 0; i < depth; ++i) xml += std::string(2 * i, ' ') + (i + 1 < depth ? "<a>\n" : "<a>1</a>\n");
  // Closes the remaining elements from the inside out. The decrement in the condition makes the
  // first pass use depth - 2, as the innermost element is already closed, and ends after 0 without
  // an unsigned index wrapping round.
  for (size_t i = depth - 1; i-- > 0;) xml += std::string(2 * i, ' ') + "</a>\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--format", "xml"}, std::vector<std::string>{"--xml", "$"}}) {
    // 128 KiB over 1500 levels is about 87 bytes a level, so recursion that keeps an ordinary
    // frame per level on the main stack would overflow here.
    CliRun r = runCli(args, doc, Stdout::File, {.stackBytes = 128 * 1024});
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_TRUE(r.out == xml) << args[0];
  }
}

// A query that needs far more memory than the process may have ends with
// status 70 and says so; nothing is written to standard output.
TEST(CliMemory, RunningOutOfMemoryIsAnInternalFailure) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test body, so the limited run below is not started and the test is
  // reported as skipped, not as passed.
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  // Asks for ten million arrays of eight numbers. With 800 MiB of address space that leaves about
  // ten bytes for each of the 80 million values.
  CliRun r = runCli({"-n", "$count([1..10000000].[$, $, $, $, $, $, $, $])"}, "", Stdout::File,
                    {.addressSpaceBytes = rlim_t(800) << 20});
  // Hitting the limit of the process is a different outcome from exceeding --max-memory: the
  // latter is a query error with code U1002 and status 1, as the memory_budget rows of kCases
  // expect.
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orvane-cli: out of memory\n");
}

// Queries that run out of memory at different points (building strings,
// arrays and objects, growing sequences, freeing what was built) under several
// address-space limits: each ends with status 70 and says so, never by a
// signal or an abort, and writes nothing to standard output.
struct MemoryCase {
  const char* name;
  std::vector<std::string> args;
  // Handed to runCli as the address-space limit, in plain bytes: the row names count megabytes of
  // a million bytes, not MiB.
  rlim_t limitBytes;
  // The default lets rows that read nothing leave the field out; the row that formats a document
  // fills it.
  std::string input = {};
};

// A JSON array of n ones.
std::string arrayOfOnes(size_t n) {
  // The first element is written before the loop, so n has to be at least 1. For n = 3 the result
  // is [1,1,1], and in general it is 2n + 1 bytes long.
  std::string text = "[1";
  for (size_t i = 1; i < n; ++i) text += ",1";
  return text + "]";
}

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

// Every row must fail, so its limit has to let the tool start and yet be too small for the work.
// The padded text alone takes 400 million bytes, less than either of its limits, so those rows
// count on the memory used while building it; the XML document row allows 240 bytes for each of
// its five million elements. If the tool comes to need less memory, a row may succeed with status
// 0 and then needs a lower limit or a larger query.
const MemoryCase kMemoryCases[] = {
    {"arrays_of_reals_1900mb", {"-n", "$count([1..10000000].[$+0.5,$+0.25,$+0.125])"}, 1900000000},
    {"arrays_of_reals_1000mb", {"-n", "$count([1..10000000].[$+0.5,$+0.25,$+0.125])"}, 1000000000},
    {"arrays_of_reals_700mb", {"-n", "$count([1..10000000].[$+0.5,$+0.25,$+0.125])"}, 700000000},
    {"padded_text_1500mb", {"-n", "$pad(\"x\", 4e8)"}, 1500000000},
    {"padded_text_1000mb", {"-n", "$pad(\"x\", 4e8)"}, 1000000000},
    {"objects_with_arrays", {"-n", "$count([1..5000000].{\"a\": $, \"b\": [$]})"}, 1000000000},
    {"grouped_object", {"-n", "$count([1..3000000]{$string($): $})"}, 800000000},
    {"mapped_arrays", {"-n", "$count($map([1..10000000], function($v){[$v, $v]}))"}, 1300000000},
    {"texts_of_numbers", {"-n", "$count([1..10000000].$string($))"}, 900000000},
    {"xml_of_a_result_1000mb", {"--xml", "-n", "[1..10000000]"}, 1000000000},
    {"xml_of_a_document", {"--format", "xml"}, 1200000000, arrayOfOnes(5000000)},
};

class CliMemoryLimit : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(CliMemoryLimit, EndsWithTheInternalFailureStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  const MemoryCase& c = GetParam();
  // The limit goes in with the run's other settings, so each row meets its own limit in a fresh
  // process and the rows may run in any order.
  CliRun r = runCli(c.args, c.input, Stdout::File, {.addressSpaceBytes = c.limitBytes});
  EXPECT_EQ(r.status, 70) << r.err;
  // For the XML rows this also means that no beginning of the document may have been written by
  // the time memory runs out.
  EXPECT_EQ(r.out, "");
  // The exact match also rules out a second message, for instance from a failure while the error
  // is being reported.
  EXPECT_EQ(r.err, "orvane-cli: out of memory\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliMemoryLimit, ::testing::ValuesIn(kMemoryCases),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

}  // namespace
