// Running the real orvane-cli for the CLI tests: in tests/cli/fixtures,
// with the given arguments, standard input and environment, reading back
// its exit status, standard output and standard error.
//
//   CliRun r = runCli({"-c", "a"}, R"({"a": 1})");
//   EXPECT_EQ(r.status, 0);  EXPECT_EQ(r.out, "1\n");
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Where the tool's standard output goes: a file the test reads back, a
// device that is always full, or a pipe whose reader has already gone.
enum class Stdout { File, Full, ClosedPipe };

// Resource limits for the tool, as `ulimit -s` and `ulimit -v` set them;
// 0 leaves a limit as it is.
struct Limits {
  rlim_t stackBytes = 0;
  rlim_t addressSpaceBytes = 0;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs orvane-cli with args, feeding `input` on standard input; environment
// adds to (or, with an empty value, removes from) the inherited one.
CliRun runCli(const std::vector<std::string>& args, const std::string& input,
              Stdout target = Stdout::File, Limits limits = {}, const Environment& environment = {}) {
  fs::path dir = fs::temp_directory_path() / ("orvane-cli-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;
  int pipeEnds[2] = {-1, -1};
  if (target == Stdout::ClosedPipe) {
    if (pipe(pipeEnds) != 0) return {};
    close(pipeEnds[0]);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(ORVANE_TESTS_DIR "/cli/fixtures") != 0) _exit(127);
    // As a shell starts it: a closed pipe would end the tool by SIGPIPE
    // unless the tool itself sees to it.
    signal(SIGPIPE, SIG_DFL);
    for (auto [resource, bytes] : {std::pair{RLIMIT_STACK, limits.stackBytes},
                                   std::pair{RLIMIT_AS, limits.addressSpaceBytes}}) {
      rlimit limit{bytes, bytes};
      if (bytes && setrlimit(resource, &limit) != 0) _exit(127);
    }
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    int in = open((dir / "in").c_str(), O_RDONLY);
    int out = target == Stdout::ClosedPipe ? pipeEnds[1]
              : target == Stdout::Full     ? open("/dev/full", O_WRONLY)
                                           : open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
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

// Runs the case and checks its status, its exact output and its error text.
void expectCliCase(const CliCase& c) {
  CliRun r = runCli(c.args, c.input);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.out);
  if (c.errIsPattern) EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
  else EXPECT_EQ(r.err, c.err);
}

const char* const kUsageTail = "Try 'orvane-cli --help' for more information.\n";

std::string usage(const std::string& message) { return "orvane-cli: " + message + "\n" + kUsageTail; }

}  // namespace
