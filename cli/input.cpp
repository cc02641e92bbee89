#include "input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace orvane::cli {

namespace {

[[noreturn]] void cannotRead(const Source& source) {
  throw InputError("cannot read " + source.name + ": " + std::strerror(errno));
}

// The reader's message without its place (" at line ...").
std::string withoutPlace(const std::string& message) {
  size_t at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

BadJson located(const Source& source, const std::string& message, size_t line, size_t column,
                size_t offset, const std::string& hint = "") {
  return BadJson(source.name + ": " + message + " at line " + std::to_string(line) + ", column " +
                 std::to_string(column) + " (byte offset " + std::to_string(offset) + ")" + hint);
}

}  // namespace

std::vector<Source> sourcesOf(const std::vector<std::string>& files) {
  std::vector<Source> sources;
  for (const std::string& f : files) sources.push_back({f, f == "-" ? "standard input" : f});
  if (sources.empty()) sources.push_back({"-", "standard input"});
  return sources;
}

InputFile::InputFile(const Source& source) : source_(source) {
  fd_ = source.standardInput() ? STDIN_FILENO : open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) cannotRead(source);
  struct stat info;
  if (fstat(fd_, &info) != 0) cannotRead(source);
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    cannotRead(source);
  }
  regular_ = S_ISREG(info.st_mode);
}

InputFile::~InputFile() {
  if (!source_.standardInput()) close(fd_);
}

size_t InputFile::read(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) cannotRead(source_);
  }
}

size_t InputFile::readAt(char* buffer, size_t size, uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, size, off_t(offset));
    if (n >= 0) return size_t(n);
    if (errno != EINTR) cannotRead(source_);
  }
}

uint64_t InputFile::size() {
  struct stat info;
  if (fstat(fd_, &info) != 0) cannotRead(source_);
  return uint64_t(info.st_size);
}

uint64_t InputFile::position() {
  off_t at = lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? 0 : uint64_t(at);
}

void InputFile::moveTo(uint64_t offset) {
  if (lseek(fd_, off_t(offset), SEEK_SET) < 0) cannotRead(source_);
}

bool InputFile::ready() const {
  if (regular_) return true;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

std::string readWhole(const Source& source) {
  InputFile in(source);
  std::string text;
  // A regular file's size is known up front (one more byte sees its end);
  // pipes grow the buffer as they come.
  struct stat info;
  if (in.regular() && fstat(in.descriptor(), &info) == 0) text.resize(size_t(info.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(std::max(text.size() * 2, size_t(1) << 16));
    size_t n = in.read(text.data() + filled, text.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  text.resize(filled);
  return text;
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Anonymous memory for at least size bytes, from a huge-page boundary and
// madvised for huge pages, with the start and size to unmap; nullptr when
// there is none.
char* mappedBlock(size_t size, char*& start, size_t& mapped) {
  mapped = size + kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  start = static_cast<char*>(p);
  auto* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1));
#ifdef MADV_HUGEPAGE
  madvise(aligned, size_t(start + mapped - aligned) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return aligned;
}

// Fills block[0, size) from the file at `offset` on, in slices on several
// threads, each slice's pages mapped in one call first (the kernel clears
// them on that slice's thread). Returns the bytes read from the start on,
// fewer when the file ended sooner. Throws InputError when a read fails.
size_t readSlices(const Source& source, int fd, char* block, off_t offset, size_t size) {
  constexpr size_t kSliceBytes = size_t(8) << 20;
  size_t cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  size_t slices = std::clamp<size_t>(size / kSliceBytes, 1, cores);
  size_t step = (size / slices + kHugePage - 1) & ~(kHugePage - 1);
  auto sliceEnd = [&](size_t i) { return i + 1 == slices ? size : std::min(size, (i + 1) * step); };
  std::vector<size_t> got(slices, 0);
  std::vector<int> errors(slices, 0);
  auto work = [&](size_t i) {
    size_t from = std::min(size, i * step), to = sliceEnd(i);
#ifdef MADV_POPULATE_WRITE
    if (to > from) madvise(block + from, (to - from + 4095) & ~size_t(4095), MADV_POPULATE_WRITE);
#endif
    while (from + got[i] < to) {
      ssize_t n = pread(fd, block + from + got[i], to - from - got[i], offset + off_t(from + got[i]));
      if (n > 0) {
        got[i] += size_t(n);
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) errors[i] = errno;
        break;
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t i = 1; i < slices; ++i) {
    try {
      pool.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);
    }
  }
  work(0);
  for (std::thread& t : pool) t.join();
  for (int e : errors) {
    if (!e) continue;
    errno = e;
    cannotRead(source);
  }
  size_t total = 0;
  for (size_t i = 0; i < slices; ++i) {
    total += got[i];
    if (std::min(size, i * step) + got[i] < sliceEnd(i)) break;
  }
  return total;
}

}  // namespace

WholeText::WholeText(const Source& source) {
  InputFile in(source);
  int fd = in.descriptor();
  struct stat info;
  // Standard input may stand past its start; the text is what follows.
  off_t offset = in.regular() && fstat(fd, &info) == 0 ? lseek(fd, 0, SEEK_CUR) : -1;
  size_t expected = offset >= 0 && info.st_size > offset ? size_t(info.st_size - offset) : 0;
  char* block = expected >= size_t(4) << 20 ? mappedBlock(expected + 1, block_, blockSize_) : nullptr;
  if (!block) {
    text_ = readWhole(source);
    return;
  }
  data_ = block;
  // One byte more than the size sees the end; a file that grew meanwhile
  // is read on as a stream.
  size_t room = expected + 1;
  try {
    size_ = readSlices(source, fd, block, offset, expected);
    if (lseek(fd, offset + off_t(size_), SEEK_SET) < 0) cannotRead(source);
    while (size_ < room) {
      size_t n = in.read(block + size_, room - size_);
      if (n == 0) return;
      size_ += n;
    }
    text_.assign(block, size_);
  } catch (...) {
    release();
    throw;
  }
  munmap(block_, blockSize_);
  block_ = data_ = nullptr;
  char buffer[1 << 16];
  for (size_t n; (n = in.read(buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
}

WholeText::~WholeText() { release(); }

std::string_view WholeText::view() const {
  return data_ ? std::string_view(data_, size_) : std::string_view(text_);
}

void WholeText::release() {
  if (block_) munmap(block_, blockSize_);
  block_ = data_ = nullptr;
  size_ = 0;
  std::string().swap(text_);
}

BadJson badJson(const Source& source, const JsonError& e, const TextPlace& start) {
  size_t column = e.line == 1 ? e.column + start.column : e.column;
  return located(source, withoutPlace(e.what()), start.line + e.line, column, start.offset + e.offset);
}

BadJson badJsonAt(const Source& source, std::string_view text, size_t offset,
                  const std::string& message, const std::string& hint) {
  size_t line = 1 + size_t(std::count(text.begin(), text.begin() + offset, '\n'));
  size_t lineBreak = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  size_t lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
  return located(source, message, line, offset - lineStart + 1, offset, hint);
}

}  // namespace orvane::cli
