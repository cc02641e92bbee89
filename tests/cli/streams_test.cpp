// orvane-cli over streams of values and with the output and input options:
// --lines, --slurp, -r, -j, -e, colour, --arg, --argjson and -f, each run
// on the real binary; then many values under many threads, input that
// arrives slowly (as from `tail -f`), and a terminal as the output.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

class CliStreams : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliStreams, Runs) {
  expectCliCase(GetParam());
}

const CliCase kStreamCases[] = {
    {"lines_with_white_space", {"-l", "a"}, "  {\"a\":1}  {\"a\":2}\n\n\t{\"a\":3}\r\n", 0, "1\n2\n3\n", ""},
    {"blank_lines", {"-l", "$"}, "\n\n1\n\n\n2\n\n", 0, "1\n2\n", ""},
    {"value_split_across_lines", {"-l", "-c", "a"}, "{\"a\":\n [1,\n2]}\n{\"a\": 3}", 0, "[1,2]\n3\n", ""},
    {"values_of_every_kind", {"-l", "-c", "$"}, "1 \"two\" [3] {\"four\":4} true null -5e-1", 0,
     "1\n\"two\"\n[3]\n{\"four\":4}\ntrue\nnull\n-0.5\n", ""},
    {"byte_order_mark_at_the_start", {"-l", "a"}, "\xEF\xBB\xBF{\"a\":1}\n{\"a\":2}\n", 0, "1\n2\n", ""},
    {"empty_input", {"-l", "a"}, "", 0, "", ""},
    {"white_space_only", {"-l", "a"}, " \n\n\t\n", 0, "", ""},
    {"pretty_by_default", {"-l", "$"}, "{\"a\":[1]}\n", 0, "{\n\t\"a\": [\n\t\t1\n\t]\n}\n", ""},
    {"no_result_writes_nothing", {"-l", "b"}, "{\"a\":1}\n{\"b\":2}\n{\"b\":null}\n", 0, "2\nnull\n", ""},
    // An assignment at the top level belongs to its value's evaluation.
    {"assignments_do_not_reach_later_values", {"-l", "-c", "$exists($seen) ? $seen : $seen := a"},
     "{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n", 0, "1\n2\n3\n", ""},
    {"each_value_is_its_own_input", {"--lines", "$$.a + $count($keys($))"}, "{\"a\":1}\n{\"a\":10,\"b\":0}\n",
     0, "2\n12\n", ""},
    {"several_files_in_order", {"-l", "-c", "[id, user.name]", "events.jsonl", "more.jsonl"}, "", 0,
     "[1,\"Ada\"]\n[2,\"Zoë\"]\n[3,\"Ada\"]\n[4,\"Grace\"]\n", ""},
    {"standard_input_among_files", {"-l", "id", "events.jsonl", "-"}, "{\"id\": 9}", 0, "1\n2\n9\n", ""},
    // Everything before the bad value is written, then its place.
    {"invalid_line_in_the_middle", {"-l", "a"}, "{\"a\":1}\n{\"a\":2}\nxx\n{\"a\":3}\n", 2, "1\n2\n",
     "orvane-cli: standard input: Unexpected character 'x' at line 3, column 1 (byte offset 16)\n"},
    {"invalid_line_in_a_later_file", {"-l", "id", "events.jsonl", "broken.jsonl"}, "", 2, "1\n2\n5\n",
     "orvane-cli: broken.jsonl: Expected a string key at line 2, column 10 (byte offset 19)\n"},
    {"invalid_after_a_split_value", {"-l", "-c", "$"}, "1 [2,\n3] 4 [\n5,,", 2, "1\n[2,3]\n4\n",
     "orvane-cli: standard input: Unexpected character ',' at line 3, column 3 (byte offset 15)\n"},
    {"value_cut_short_at_the_end", {"-l", "a"}, "{\"a\":1}\n{\"a\":", 2, "1\n",
     "orvane-cli: standard input: Unexpected end of input at line 2, column 6 (byte offset 13)\n"},
    {"unreadable_later_file", {"-l", "id", "events.jsonl", "missing.jsonl"}, "", 66, "1\n2\n",
     "orvane-cli: cannot read missing.jsonl: No such file or directory\n"},
    {"evaluation_error_names_the_value", {"-l", "a = 2 ? $error(\"two\") : a"}, "{\"a\":1}\n\n{\"a\":2}\n{\"a\":3}\n",
     1, "1\n", "Exception: two\norvane-cli: standard input: the value at line 3 failed\n"},
    {"evaluation_error_with_caret", {"-l", "id + \"x\"", "more.jsonl"}, "", 1, "",
     R"(JsonataException: T2001 - [^\n]*
id \+ "x"
 *\^
orvane-cli: more\.jsonl: the value at line 1 failed
)", true},
    // Each value is read for what the query reaches; a fault in a skipped
    // member is told as the full read tells it.
    {"lines_read_for_the_query", {"-l", "-c", "a.b"},
     "{\"x\":{\"y\":[1,{\"z\":2}]},\"a\":{\"b\":1,\"c\":[2]}}\n{\"a\":{\"c\":3},\"b\":{\"a\":{\"b\":9}}}\n"
     "{\"b\":[1,\n2],\"a\":{\"b\":\"\u00e9\"}}\n",
     0, "1\n\"é\"\n", ""},
    {"fault_in_a_skipped_member_of_a_line", {"-l", "a"}, "{\"a\":1}\n{\"a\":2,\"b\":[1,}\n{\"a\":3}\n", 2, "1\n",
     "orvane-cli: standard input: Unexpected character '}' at line 2, column 15 (byte offset 22)\n"},
    {"time_of_a_stream", {"--time", "-l", "id", "events.jsonl"}, "", 0, "1\n2\n",
     R"(time: parse \d+\.\d\d ms, stream \d+\.\d\d ms
)", true},

    // --slurp.
    {"slurp", {"-s", "-c", "$"}, "1 2\n[3]\n", 0, "[1,2,[3]]\n", ""},
    {"slurp_several_files", {"--slurp", "-c", "$.id", "events.jsonl", "more.jsonl"}, "", 0, "[1,2,3,4]\n", ""},
    {"slurp_empty_input", {"-s", "-c", "$"}, "", 0, "[]\n", ""},
    {"slurp_bad_value", {"-s", "$", "broken.jsonl"}, "", 2, "",
     "orvane-cli: broken.jsonl: Expected a string key at line 2, column 10 (byte offset 19)\n"},

    // One document: a second value says how to read several.
    {"second_value_without_lines", {"a"}, "{\"a\":1}\n{\"a\":2}\n", 2, "",
     "orvane-cli: standard input: Unexpected text after the JSON value at line 2, column 1 (byte offset 8); "
     "use --lines or --slurp to read several values\n"},
    // One document is read for what the query reaches; a skipped part is
    // still checked, and a fault is told as the full read tells it.
    {"document_read_for_the_query", {"-c", "a.b"}, R"({"x": [1, {"y": "z"}], "a": {"b": [1, 2], "c": "\u00e9"}})", 0,
     "[1,2]\n", ""},
    // A step over a null member sees the whole input as "$".
    {"dollar_after_a_null_member_is_the_whole_input", {"-c", "a.($)"}, R"({"k": 1, "a": null})", 0,
     "{\"k\":1,\"a\":null}\n", ""},
    {"fault_in_a_skipped_member", {"-c", "a"}, R"({"a": 1, "b": [1, 2})", 2, "",
     "orvane-cli: standard input: Expected ',' or ']' at line 1, column 20 (byte offset 19)\n"},
    {"second_value_after_a_skipped_member", {"a"}, "{\"a\":1,\"b\":[2]}\n{\"a\":2}\n", 2, "",
     "orvane-cli: standard input: Unexpected text after the JSON value at line 2, column 1 (byte offset 16); "
     "use --lines or --slurp to read several values\n"},
    {"several_files_without_lines", {"-f", "query.jsonata", "events.jsonl", "more.jsonl"}, "", 64, "",
     usage("several FILEs need --lines or --slurp")},
    {"lines_and_slurp", {"-l", "-s", "a"}, "", 64, "", usage("--lines and --slurp do not go together")},
    {"lines_and_null_input", {"-l", "-n", "1"}, "", 64, "",
     usage("-n reads no input: it does not go with --lines or --slurp")},
    {"lines_with_ast", {"--ast", "a", "-l"}, "", 64, "", usage("-l applies to queries only")},
};

INSTANTIATE_TEST_SUITE_P(Streams, CliStreams, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

const CliCase kOutputCases[] = {
    {"raw_string_with_line_breaks", {"-r", "$"}, R"("zwei\nZeilen: ü, ß, 😀")", 0, "zwei\nZeilen: ü, ß, 😀\n", ""},
    {"raw_array_one_item_a_line", {"-r", "$"}, R"(["a\nb", 1, {"k": "é"}, null, "ß", [2]])", 0,
     "a\nb\n1\n{\"k\":\"é\"}\nnull\nß\n[2]\n", ""},
    {"raw_other_values_as_json", {"-r", "$"}, R"({"a": "x"})", 0, "{\n\t\"a\": \"x\"\n}\n", ""},
    {"raw_compact", {"-rc", "$"}, R"({"a": "x"})", 0, "{\"a\":\"x\"}\n", ""},
    // A pipe gets the exact bytes, control characters included.
    {"raw_control_characters_to_a_pipe", {"-r", "$"}, R"("\u001b[31mred\u0007\u009b")", 0,
     "\x1b[31mred\a\xC2\x9B\n", ""},
    {"raw_lines", {"-l", "-r", "user.name", "events.jsonl", "more.jsonl"}, "", 0, "Ada\nZoë\nAda\nGrace\n", ""},
    {"join", {"-j", "-l", "$"}, "\"a\"\n\"b\\nc\"\n[1, \"d\"]\n{\"e\":5}", 0, "ab\nc1d{\n\t\"e\": 5\n}", ""},
    {"join_without_result", {"-j", "-l", "b"}, "{\"b\":\"x\"} {} {\"b\":\"y\"}", 0, "xy", ""},
    {"raw_with_xml", {"-r", "--xml", "a"}, "", 64, "", usage("-r and -j do not go with --xml")},

    {"colour_forced", {"-C", "-c", "$"}, R"({"a": [1, "x", true, null, -2.5]})", 0,
     "{\x1b[35m\"a\"\x1b[0m:[\x1b[33m1\x1b[0m,\x1b[32m\"x\"\x1b[0m,\x1b[1;34mtrue\x1b[0m,\x1b[1;34mnull\x1b[0m,"
     "\x1b[33m-2.5\x1b[0m]}\n", ""},
    {"colour_pretty_with_escapes_in_a_key", {"-C", "$"}, R"({"a\"b": "c:d"})", 0,
     "{\n\t\x1b[35m\"a\\\"b\"\x1b[0m: \x1b[32m\"c:d\"\x1b[0m\n}\n", ""},
    {"colour_in_a_stream", {"-C", "-l", "-c", "a"}, "{\"a\":1}\n{\"a\":\"x\"}\n", 0,
     "\x1b[33m1\x1b[0m\n\x1b[32m\"x\"\x1b[0m\n", ""},
    {"colour_off_for_a_file", {"-c", "$"}, R"({"a": 1})", 0, "{\"a\":1}\n", ""},
    {"monochrome", {"-M", "-c", "$"}, R"({"a": 1})", 0, "{\"a\":1}\n", ""},
    {"colour_options_contradict", {"-C", "-M", "$"}, "", 64, "",
     usage("-M contradicts an earlier colour option")},

    {"exit_status_true", {"-e", "$"}, "true", 0, "true\n", ""},
    {"exit_status_zero_is_a_value", {"-e", "$"}, "0", 0, "0\n", ""},
    {"exit_status_empty_text_is_a_value", {"-e", "$"}, "\"\"", 0, "\"\"\n", ""},
    {"exit_status_false", {"-e", "$"}, "false", 3, "false\n", ""},
    {"exit_status_null", {"-e", "$"}, "null", 3, "null\n", ""},
    {"exit_status_nothing", {"-e", "a"}, "{}", 3, "null\n", ""},
    {"exit_status_last_value_decides", {"-e", "-l", "$"}, "1\nnull\n", 3, "1\nnull\n", ""},
    {"exit_status_last_value_has_one", {"-e", "-l", "$"}, "null\n1\n", 0, "null\n1\n", ""},
    {"exit_status_last_value_without_result", {"-e", "-l", "a"}, "{\"a\":1}\n{}\n", 3, "1\n", ""},
    {"exit_status_empty_stream", {"-e", "-l", "$"}, "", 3, "", ""},
    {"exit_status_keeps_error_statuses", {"-e", "a!"}, "{}", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 1 (token: \"!\")\na!\n ^\n"},
    {"exit_status_keeps_bad_json", {"-e", "-l", "a"}, "{", 2, "",
     "orvane-cli: standard input: Unexpected end of input (unclosed object) at line 1, column 2 (byte offset 1)\n"},
};

INSTANTIATE_TEST_SUITE_P(Output, CliStreams, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

const CliCase kInputCases[] = {
    {"arg", {"-n", "--arg", "who", "Ada", "\"Hi \" & $who"}, "", 0, "\"Hi Ada\"\n", ""},
    {"arg_is_always_text", {"-n", "-c", "--arg", "n", "5", "[$n, $type($n)]"}, "", 0, "[\"5\",\"string\"]\n", ""},
    {"argjson", {"-n", "-c", "--argjson", "v", "{\"a\": [1, 2]}", "$v.a"}, "", 0, "[1,2]\n", ""},
    {"arg_and_argjson_together", {"-n", "-c", "--arg", "a", "x", "--argjson", "b", "2", "[$a, $b]"}, "", 0,
     "[\"x\",2]\n", ""},
    {"argjson_in_a_stream", {"-l", "-c", "--argjson", "low", "2", "$[a >= $low].a"}, "{\"a\":1}\n{\"a\":3}\n", 0,
     "3\n", ""},
    {"arg_with_a_name_beyond_ascii", {"-n", "--arg", "größe", "L", "$größe"}, "", 0, "\"L\"\n", ""},
    {"arg_name_with_a_digit_first", {"-n", "--argjson", "1st", "1", "$1st + 1"}, "", 0, "2\n", ""},
    {"arg_bad_name", {"-n", "--arg", "a-b", "x", "$a"}, "", 64, "",
     usage("--arg a-b: not a variable name (letters, digits and _ only)")},
    {"arg_empty_name", {"-n", "--arg", "", "x", "$a"}, "", 64, "",
     usage("--arg : not a variable name (letters, digits and _ only)")},
    {"arg_built_in_function_name", {"-n", "--arg", "sum", "1", "$sum"}, "", 64, "",
     usage("--arg sum: $sum is the name of a built-in function and cannot be bound")},
    {"argjson_built_in_function_name", {"-l", "--argjson", "count", "1", "$count"}, "", 64, "",
     usage("--argjson count: $count is the name of a built-in function and cannot be bound")},
    {"argjson_bad_json", {"-n", "--argjson", "v", "{", "$v"}, "", 64, "",
     usage("--argjson v: the value is not JSON: Unexpected end of input (unclosed object) at line 1, "
           "column 2 (byte offset 1)")},
    {"arg_without_its_value", {"-n", "--arg", "x"}, "", 64, "", usage("--arg needs a NAME and a value")},

    {"from_file", {"-c", "-f", "query.jsonata", "shop.json"}, "", 0,
     "[\"Die Blechtrommel\",\"Cien años de soledad\",\"ノルウェイの森\"]\n", ""},
    {"from_file_reads_standard_input", {"-c", "--from-file=query.jsonata"}, R"({"orders": [{"items": [{"title": "x"}]}]})",
     0, "\"x\"\n", ""},
    {"from_file_with_lines", {"-c", "-l", "-f", "query.jsonata", "-", "-"}, "{\"orders\":{\"items\":{\"title\":1}}}", 0,
     "1\n", ""},
    {"from_file_missing", {"-f", "missing.jsonata"}, "", 66, "",
     "orvane-cli: cannot read missing.jsonata: No such file or directory\n"},
    {"from_file_twice", {"-f", "a", "-f", "b"}, "", 64, "", usage("-f may be given once")},
    // The echoed expression shows a raw escape character as the message does.
    {"caret_line_escapes_control_characters", {"-n", "\"\x1b[31m\" !\x7f"}, "", 1, "",
     "JsonataException: S0201 - Unexpected token: ! at position 8 (token: \"!\")\n"
     "\"\\u001B[31m\" !\\u007F\n             ^\n"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, CliStreams, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

TEST(CliVersion, PrintsTheVersion) {
  CliRun r = runCli({"--version"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(orvane-cli \d+\.\d+\.\d+
)"))) << r.out;
}

TEST(CliHelp, DocumentsTheStreamAndOutputOptions) {
  CliRun r = runCli({"--help"}, "");
  for (const char* text : {"-l, --lines", "-s, --slurp", "-r, --raw-output", "-j, --join-output",
                           "-e, --exit-status", "-C, --color-output", "-M, --monochrome-output", "NO_COLOR",
                           "--arg NAME TEXT", "--argjson NAME JSON", "-f, --from-file", "--version", "  3   ",
                           "| sort | uniq -c"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Many values, some of them over several lines, cut into many batches:
// the results come out in input order.
TEST(CliStreamOrder, ManyValuesUnderManyThreadsKeepTheirOrder) {
  std::string input, expected;
  for (int i = 0; i < 200000; ++i) {
    if (i % 997 == 0) input += "{\n  \"n\": " + std::to_string(i) + ",\n  \"pad\": [\n    1,\n    2\n  ]\n}\n";
    else input += "{\"n\":" + std::to_string(i) + "}\n";
    expected += std::to_string(i * 2) + "\n";
  }
  CliRun r = runCli({"-l", "n * 2"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes instead of " << expected.size();
}

// A value that spans far more than one batch is read whole, from a pipe
// and from a FILE (whose batches the workers read themselves).
TEST(CliStreamOrder, AValueOverManyBatches) {
  std::string input = "1\n[\n";
  for (int i = 0; i < 300000; ++i) input += std::to_string(i) + ",\n";
  input += "0\n]\n2\n";
  CliRun r = runCli({"-l", "$count($)"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n300001\n1\n");

  std::string path = ::testing::TempDir() + "/orvane-cli-long-value.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    out << input;
  }
  CliRun fromFile = runCli({"-l", "$count($)", path}, "");
  std::remove(path.c_str());
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "1\n300001\n1\n");
}

// Standard input that is a file is read from where it stands (a shell's
// `read` took the first line) and is left at its end, as reading leaves it.
TEST(CliStreamOrder, StandardInputFileReadFromItsPosition) {
  std::string path = ::testing::TempDir() + "/orvane-cli-position.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    out << "{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n";
  }
  std::string command = "{ read -r first; '" ORVANE_CLI_PATH "' -l -c a; echo \"[$first]\"; cat; echo end; } < '" +
                        path + "'";
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, shell)) out.append(buffer, n);
  EXPECT_EQ(pclose(shell), 0);
  std::remove(path.c_str());
  EXPECT_EQ(out, "2\n3\n[{\"a\":1}]\nend\n");
}

// A large FILE is read in full batches: values cut between batches, split
// over lines inside members the query skips, and a fault in a skipped
// member near the end give the results before it and the fault's place.
TEST(CliStreamOrder, ALargeFileReadForTheQuery) {
  std::string text, expected;
  size_t line = 1;
  for (int i = 0; i < 60000; ++i) {
    if (i % 501 == 0) {
      text += "{\"skip\": {\"list\": [1,\n2,\n\"three\"]},\n \"n\": " + std::to_string(i) + "}\n";
      line += 4;
    } else {
      text += "{\"n\":" + std::to_string(i) + ",\"skip\":{\"text\":\"" + std::string(i % 64, 'x') + "\"}}\n";
      line += 1;
    }
    expected += std::to_string(i) + "\n";
  }
  std::string bad = "{\"n\": 1, \"skip\": [1, }\n";
  size_t offset = text.size() + bad.find('}');
  text += bad + "{\"n\": 2}\n";
  std::string path = ::testing::TempDir() + "/orvane-cli-large.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  CliRun r = runCli({"-l", "n", path}, "");
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes instead of " << expected.size();
  EXPECT_EQ(r.err, "orvane-cli: " + path + ": Unexpected character '}' at line " + std::to_string(line) +
                       ", column 22 (byte offset " + std::to_string(offset) + ")\n");
}

// The tool as a child whose standard input and output are pipes of ours.
class ChildCli {
 public:
  explicit ChildCli(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> argv{const_cast<char*>(ORVANE_CLI_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ORVANE_CLI_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~ChildCli() {
    closeInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void write(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads until `text` has come (true) or the output ends (false). The
  // minute's limit only keeps a broken tool from hanging the test.
  bool awaitOutput(const std::string& text) {
    while (got_.find(text) == std::string::npos) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got_.append(buffer, size_t(n));
    }
    return true;
  }
  // The exit status once the output has ended.
  int finish() {
    awaitOutput(std::string(1, '\0'));
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return got_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  bool exited_ = false;
  std::string got_;
};

// As under `tail -f log | orvane-cli -l ...`: lines come with pauses and
// the input stays open; each line's result comes before the next line is
// even written.
TEST(CliSlowInput, EachResultArrivesBeforeTheNextLine) {
  ChildCli cli({"-l", "-c", "{\"n\": n, \"twice\": n * 2}"});
  std::string expected;
  for (int i = 1; i <= 5; ++i) {
    cli.write("{\"n\": " + std::to_string(i) + "}\n");
    std::string result = "{\"n\":" + std::to_string(i) + ",\"twice\":" + std::to_string(2 * i) + "}\n";
    ASSERT_TRUE(cli.awaitOutput(result)) << "no result for line " << i << " while the input is open";
    expected += result;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(cli.output(), expected);
  cli.closeInput();
  EXPECT_EQ(cli.finish(), 0);
  EXPECT_EQ(cli.output(), expected);
}

// A line written in two pieces is one value; a bad line ends the run at
// once although the input is still open.
TEST(CliSlowInput, APartLineWaitsAndABadLineEndsTheRun) {
  ChildCli cli({"-l", "a"});
  cli.write("{\"a\": ");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cli.write("1}\n");
  ASSERT_TRUE(cli.awaitOutput("1\n"));
  cli.write("{\"a\": 2}\nnot json\n");
  EXPECT_EQ(cli.finish(), 2);
  EXPECT_EQ(cli.output(), "1\n2\n");
}

// The tool with a terminal as its standard output; a terminal writes "\r\n"
// for each line break, which this gives back as "\n".
CliRun runOnTerminal(const std::vector<std::string>& args, const Environment& environment = {}) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(ORVANE_TESTS_DIR "/cli/fixtures") != 0) _exit(127);
    unsetenv("NO_COLOR");
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(ORVANE_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ORVANE_CLI_PATH, argv.data());
    _exit(127);
  }
  CliRun r;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) r.out.append(buffer, size_t(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = std::regex_replace(r.out, std::regex("\r\n"), "\n");
  return r;
}

TEST(CliTerminal, ColoursUnlessTurnedOff) {
  const std::string coloured = "\x1b[33m1\x1b[0m\n";
  EXPECT_EQ(runOnTerminal({"-n", "1"}).out, coloured);
  EXPECT_EQ(runOnTerminal({"-n", "1"}, {{"NO_COLOR", "1"}}).out, "1\n");
  EXPECT_EQ(runOnTerminal({"-n", "1"}, {{"NO_COLOR", ""}}).out, coloured);
  EXPECT_EQ(runOnTerminal({"-n", "-M", "1"}).out, "1\n");
  EXPECT_EQ(runOnTerminal({"-n", "-C", "1"}, {{"NO_COLOR", "1"}}).out, coloured);
}

TEST(CliTerminal, RawTextShowsControlCharacters) {
  CliRun r = runOnTerminal({"-n", "-r", "\"a\\u001b[2Jb\\tc\\u007f\\u0085d\\ne\""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\\u001B[2Jb\tc\\u007F\\u0085d\ne\n");
}

}  // namespace
