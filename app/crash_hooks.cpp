/*
 * Writes a last record to stderr and a crash file when the process meets std::terminate or a fatal
 * signal. installFatalHooks opens the file and copies the note into static storage beforehand,
 * because a signal handler must neither allocate nor lock. Both paths build a headline in a stack
 * buffer and pass it to writeRecord. Each path records at most once, then hands on to the earlier
 * signal action or to abort.
 */
#include "crash_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include "crash_report.h"

namespace orvane {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
constexpr size_t kNoteCapacity = 8192;

char gNote[kNoteCapacity];
std::atomic<size_t> gNoteLength{0};
std::atomic<int> gCrashFd{-1};
// Set by the first fatal signal and never cleared: a second one, from another thread or from
// writing the record, skips straight to the previous action.
std::atomic_flag gFatalEntered = ATOMIC_FLAG_INIT;
struct sigaction gPrevious[sizeof kFatalSignals / sizeof kFatalSignals[0]];
// Room for the handler when the fault is a stack overflow.
alignas(16) char gAltStack[64 * 1024];

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    // A signal may interrupt the write before any byte is out; that is retried, while any other
    // failure drops the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Appends `text` at `out` without passing `end`; returns the new position.
char* put(char* out, char* end, const char* text) {
  while (*text && out < end) *out++ = *text++;
  return out;
}

char* putNumber(char* out, char* end, unsigned long long v) {
  char digits[24];
  int n = 0;
  do {
    // Digits come lowest first, 139 as 9, 3, 1, and are copied out in reverse; the do loop gives 0
    // its one digit.
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0 && out < end) *out++ = digits[--n];
  return out;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

// The record's first line, then the note, to stderr and the crash file.
void writeRecord(const char* headline, size_t length) {
  size_t noteLength = gNoteLength.load();
  int fd = gCrashFd.load();
  for (int target : {STDERR_FILENO, fd}) {
    if (target < 0) continue;
    writeAll(target, headline, length);
    writeAll(target, gNote, noteLength);
  }
}

size_t headline(char* buffer, size_t size, const char* what, const char* detail, long long number) {
  char* p = buffer;
  char* end = buffer + size;
  p = put(p, end, "\n*** Orvane: ");
  p = put(p, end, what);
  p = put(p, end, detail);
  // A negative number leaves out the parentheses: signal 11 reads "SIGSEGV (11)", while
  // onTerminate passes -1.
  if (number >= 0) {
    p = put(p, end, " (");
    p = putNumber(p, end, (unsigned long long)number);
    p = put(p, end, ")");
  }
  p = put(p, end, " at ");
  p = putNumber(p, end, (unsigned long long)std::time(nullptr));
  p = put(p, end, " (seconds since 1970, UTC)\n");
  return size_t(p - buffer);
}

// Only async-signal-safe calls from here to the end of the handler.
void onFatalSignal(int sig) {
  int savedErrno = errno;
  if (!gFatalEntered.test_and_set()) {
    char line[160];
    writeRecord(line, headline(line, sizeof line, "fatal signal ", signalName(sig), sig));
  }
  size_t index = 0;
  while (kFatalSignals[index] != sig) ++index;
  // The signal stays blocked while its handler runs, so the raise below is only delivered, to the
  // action restored here, once the handler returns. An ignored signal would let the process run on
  // after the raise, so that case is turned into the default action, which ends it.
  struct sigaction next = gPrevious[index];
  if (next.sa_handler == SIG_IGN) {
    next = {};
    next.sa_handler = SIG_DFL;
  }
  ::sigaction(sig, &next, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

std::string pendingException() {
  std::exception_ptr pending = std::current_exception();
  if (!pending) return "called without an exception";
  try {
    std::rethrow_exception(pending);
  } catch (const std::exception& e) {
    return std::string("unhandled exception: ") + e.what();
  } catch (...) {
    return "unhandled exception of unknown type";
  }
}

[[noreturn]] void onTerminate() {
  static std::atomic_flag entered = ATOMIC_FLAG_INIT;
  // Another thread that terminates meanwhile finds the flag set and goes straight to abort.
  if (!entered.test_and_set()) {
    std::string what = "std::terminate: " + pendingException();
    CrashReporter::report(what);
    CrashReporter::waitForHandlers();
    char line[512];
    writeRecord(line, headline(line, sizeof line, what.c_str(), "", -1));
  }
  // abort() must end the process here, not write a second record.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void installFatalHooks(const std::string& crashFilePath, std::string_view note) {
  int fd = crashFilePath.empty()
               ? -1
               : ::open(crashFilePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int old = gCrashFd.exchange(fd);
  if (old >= 0) ::close(old);
  size_t length = std::min(note.size(), kNoteCapacity);
  // A crash during the copy finds length 0 and leaves the note out instead of printing a
  // half-written one.
  gNoteLength.store(0);
  std::memcpy(gNote, note.data(), length);
  gNoteLength.store(length);

  static std::once_flag once;
  // The handlers go in once only: a second round would save onFatalSignal as its own previous
  // action, and the raise would lead back to it.
  std::call_once(once, [] {
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
      ::sigaction(kFatalSignals[i], &action, &gPrevious[i]);
    }
    std::set_terminate(onTerminate);
  });
}

}  // namespace orvane
