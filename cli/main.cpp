// orvane-cli: runs JSONata queries over JSON documents, prints syntax trees
// and reformats JSON. See `orvane-cli --help` and options.h.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"

int main(int argc, char** argv) {
  using namespace orvane::cli;
  // A reader that closes the pipe early must not kill the process: the write
  // fails with EPIPE instead and ends it with the output status.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = parseOptions(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "orvane-cli: %s\nTry 'orvane-cli --help' for more information.\n",
                 oneLine(e.what()).c_str());
    return kExitUsage;
  }
  return run(options);
}
