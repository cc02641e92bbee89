#include "stream.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "commands.h"
#include "orvane/jsonata.h"
#include "orvane/json.h"
#include "orvane/text.h"

namespace orvane::cli {

namespace {

// Text read from a source: it grows without zeroing the room it gains
// (std::string would, on the reading thread, once per batch).
class SourceText {
 public:
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Room for n more bytes after the text, to be filled and then added
  // with grow().
  char* room(size_t n) {
    reserve(size_ + n);
    return data_.get() + size_;
  }
  void grow(size_t n) { size_ += n; }
  void shorten(size_t n) { size_ = std::min(size_, n); }
  void clear() { size_ = 0; }
  void append(std::string_view more) {
    std::memcpy(room(more.size()), more.data(), more.size());
    size_ += more.size();
  }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    size_t capacity = std::max(n, 2 * capacity_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A piece of one source, and what a worker made of it.
struct Batch {
  size_t source = 0;
  SourceText text;
  bool startsSource = false;
  bool endsSource = false;
  std::exception_ptr inputError;  // the source could not be read (instead of text)
  // A range of a regular file that the worker reads into text itself; the
  // last one of the file is read to its end.
  std::shared_ptr<InputFile> file;
  uint64_t offset = 0;
  size_t length = 0;

  bool done = false;
  std::string output;
  size_t lineBreaks = 0;
  size_t values = 0;
  bool lastHadValue = false;  // the last value's result: neither false, null nor nothing
  // The text ended inside a value that starts here (a line and column
  // within the batch, both 0-based).
  std::optional<size_t> tail;
  size_t tailLine = 0;
  size_t tailColumn = 0;
  std::optional<JsonError> badJson;
  std::exception_ptr failure;  // of an evaluation (or of writing its result)
  size_t failureLine = 0;      // of the value that failed, within the batch, 0-based

  // Empty again, keeping the room of its texts.
  void reset() {
    SourceText keptText = std::move(text);
    std::string keptOutput = std::move(output);
    *this = Batch{};
    text = std::move(keptText);
    output = std::move(keptOutput);
    text.clear();
    output.clear();
  }
};

bool hasValue(const std::optional<Value>& r) {
  return r && !r->isNull() && !(r->isBoolean() && !r->asBoolean());
}

// Line breaks are sparse (one per record): memchr strides over the rest.
size_t lineBreaksIn(const char* begin, const char* end) {
  size_t n = 0;
  while (begin < end) {
    const void* found = std::memchr(begin, '\n', size_t(end - begin));
    if (!found) break;
    ++n;
    begin = static_cast<const char*>(found) + 1;
  }
  return n;
}

class Worker {
 public:
  explicit Worker(const StreamQuery& query)
      : query_(query), engine_(query.expression), projection_(engine_.inputProjection()) {
    for (const Variable& v : query.variables)
      engine_.bind(fromUtf8(v.name), v.json ? parseJson(v.text) : Value::string(fromUtf8(v.text)));
    limits_.timeout = query.timeout;
    if (query.maxMemory) limits_.maxMemoryBytes = *query.maxMemory;
  }
  void process(Batch& b);

 private:
  bool evaluateOne(Batch& b, const Value& input, size_t start);
  void noteTail(Batch& b, size_t start, size_t line);

  const StreamQuery& query_;
  Jsonata engine_;
  // Each value is built only as far as the query can reach into it.
  std::shared_ptr<const JsonProjection> projection_;
  EvaluationLimits limits_;
};

// The batch's range of its file, into its text.
void readRange(Batch& b) {
  InputFile& in = *b.file;
  b.text.clear();
  size_t got = 0;
  for (;;) {
    size_t wanted = b.endsSource ? std::max(b.length - std::min(b.length, got), kLargestBatch) : b.length - got;
    if (wanted == 0) break;
    size_t n = in.readAt(b.text.room(wanted), wanted, b.offset + got);
    if (n == 0) break;
    b.text.grow(n);
    got += n;
  }
  b.file.reset();
}

// Lines are counted only where a value fails or is cut off, and once for
// the whole batch, not per value.
void Worker::process(Batch& b) {
  if (b.file) {
    try {
      readRange(b);
    } catch (const InputError&) {
      b.inputError = std::current_exception();
      return;
    }
  }
  JsonValueReader reader(b.text.view(), projection_.get());
  const char* text = b.text.data();
  while (reader.more()) {
    size_t start = reader.offset();
    Value input;
    try {
      input = reader.next();
    } catch (const JsonError& e) {
      if (e.offset == b.text.size() && !b.endsSource) noteTail(b, start, lineBreaksIn(text, text + start));
      else b.badJson = e;
      break;
    }
    if (!evaluateOne(b, input, start)) break;
  }
  b.lineBreaks = lineBreaksIn(text, text + b.text.size());
}

bool Worker::evaluateOne(Batch& b, const Value& input, size_t start) {
  try {
    std::optional<Value> result = engine_.evaluateResultAlone(input, limits_);
    appendResult(b.output, result, query_.style);
    ++b.values;
    b.lastHadValue = hasValue(result);
    return true;
  } catch (...) {
    b.failure = std::current_exception();
    b.failureLine = lineBreaksIn(b.text.data(), b.text.data() + start);
    return false;
  }
}

void Worker::noteTail(Batch& b, size_t start, size_t line) {
  size_t lineBreak = start == 0 ? std::string::npos : b.text.view().rfind('\n', start - 1);
  b.tail = start;
  b.tailLine = line;
  b.tailColumn = lineBreak == std::string::npos ? start : start - lineBreak - 1;
}

// Where the text may be cut: after the last line break that a value can
// start after (not white space, a closing bracket, "," or ":"), or at the
// very end; 0 when there is none. Only line breaks from `from` on are looked
// at (those before were looked at when the text was shorter).
size_t lastCut(std::string_view text, size_t from) {
  size_t end = text.size();
  while (end > from) {
    const void* found = memrchr(text.data() + from, '\n', end - from);
    if (!found) return 0;
    size_t at = size_t(static_cast<const char*>(found) - text.data()) + 1;
    if (at == text.size() || !std::strchr(" \t\r\n]},:", text[at])) return at;
    end = at - 1;
  }
  return 0;
}

class Pipeline {
 public:
  Pipeline(const StreamQuery& query, const std::vector<Source>& sources)
      : query_(query), sources_(sources), inFlight_(kBatchesPerWorker * usableCores()) {
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  }
  ~Pipeline() {
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }
  int run();

 private:
  struct Tail;
  void readAll();
  void readSource(size_t index);
  void readRanges(size_t index, const std::shared_ptr<InputFile>& in);
  bool waitForInput(const InputFile& in);
  bool dispatch(std::unique_ptr<Batch> b, bool first = false);
  std::unique_ptr<Batch> freshBatch();
  void recycle(std::unique_ptr<Batch> b);
  void work();
  Batch* nextWork();
  void finish(Batch* b);
  void writeInOrder();
  std::unique_ptr<Batch> nextInOrder();
  bool writeBatch(Batch& b, TextPlace& place, std::optional<Tail>& tail);
  void stop(int status);
  bool stopped();

  const StreamQuery& query_;
  const std::vector<Source>& sources_;
  const size_t inFlight_;
  std::mutex m_;
  std::condition_variable workReady_, batchDone_, room_;
  std::deque<Batch*> work_;
  std::deque<std::unique_ptr<Batch>> order_;
  // Written batches, reused: a long run then allocates (and the system
  // maps and zeroes) a few buffers, not two per batch.
  std::vector<std::unique_ptr<Batch>> spare_;
  bool inputEnded_ = false;
  bool stopped_ = false;
  int status_ = kExitOk;
  bool lastHadValue_ = false;
  int wake_[2] = {-1, -1};
};

// The start of a value that a batch ended inside, and the batches after it,
// gathered until they are at least as long (so that a value spanning many
// batches is read again a few times, not once per batch).
struct Pipeline::Tail {
  std::string text;
  size_t source;
  TextPlace place;
  size_t wanted;
};

int Pipeline::run() {
  std::vector<std::thread> workers;
  for (size_t i = 0; i < usableCores(); ++i) workers.emplace_back([this] { work(); });
  std::thread writer([this] { writeInOrder(); });
  readAll();
  writer.join();
  {
    std::lock_guard lock(m_);
    stopped_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers) t.join();
  if (status_ == kExitOk && query_.exitStatus && !lastHadValue_) return kExitNoValue;
  return status_;
}

void Pipeline::readAll() {
  for (size_t i = 0; i < sources_.size() && !stopped(); ++i) {
    try {
      readSource(i);
    } catch (const InputError&) {
      auto b = std::make_unique<Batch>();
      b->source = i;
      b->inputError = std::current_exception();
      dispatch(std::move(b));
      break;
    }
  }
  std::lock_guard lock(m_);
  inputEnded_ = true;
  batchDone_.notify_all();
}

// The first place at or after `from` (> 0) where a batch of a regular file
// may end, as lastCut judges it, reading only around it; the file's end
// (true) when there is none before it.
std::pair<uint64_t, bool> cutAtOrAfter(InputFile& in, uint64_t from) {
  std::string window;
  uint64_t base = from - 1;  // the byte before: is it a line break?
  size_t scanned = 0;
  char buffer[4096];
  for (;;) {
    size_t n = in.readAt(buffer, sizeof buffer, base + window.size());
    window.append(buffer, n);
    bool end = n == 0;
    for (; scanned < window.size(); ++scanned) {
      if (window[scanned] != '\n') continue;
      size_t at = scanned + 1;
      if (at == window.size()) break;  // what follows is not read yet
      if (!std::strchr(" \t\r\n]},:", window[at])) return {base + at, false};
    }
    if (end) return {base + window.size(), true};
  }
}

// A regular file is cut here and each range is read by the worker that
// takes it, so reading the file is no serial step: this thread reads only
// a little text around each cut.
// It starts where read() would (standard input may have been read
// partly before) and leaves the file's position at its end, as reading
// does.
void Pipeline::readRanges(size_t index, const std::shared_ptr<InputFile>& in) {
  uint64_t start = in->position();
  size_t batchSize = kFirstBatch;
  bool first = true;
  for (;;) {
    if (stopped()) return;
    std::pair<uint64_t, bool> cut{start, true};
    if (start + batchSize < in->size()) cut = cutAtOrAfter(*in, start + batchSize);
    std::unique_ptr<Batch> b = freshBatch();
    b->source = index;
    b->startsSource = first;
    b->endsSource = cut.second;
    b->file = in;
    b->offset = start;
    b->length = size_t(cut.first - start);
    if (!dispatch(std::move(b))) return;
    if (cut.second) {
      in->moveTo(in->size());
      return;
    }
    start = cut.first;
    first = false;
    batchSize = std::min(batchSize * 2, kLargestBatch);
  }
}

// A pipe or terminal is read here, straight into the batch's text; what
// follows its last cut is carried into the next batch.
void Pipeline::readSource(size_t index) {
  auto file = std::make_shared<InputFile>(sources_[index]);
  if (file->regular()) return readRanges(index, file);
  InputFile& in = *file;
  std::unique_ptr<Batch> b = freshBatch();
  size_t looked = 0, batchSize = kFirstBatch;
  bool first = true;
  for (;;) {
    if (!waitForInput(in)) return;
    SourceText& text = b->text;
    size_t n = in.read(text.room(batchSize), batchSize);
    text.grow(n);
    size_t filled = text.size();
    bool end = n == 0;
    if (!end && filled < batchSize && in.ready()) continue;
    size_t cut = end ? filled : lastCut(text.view(), looked);
    looked = filled == 0 ? 0 : filled - 1;
    if (cut == 0 && !end) continue;
    std::unique_ptr<Batch> next = end ? nullptr : freshBatch();
    if (next) next->text.append(text.view().substr(cut));
    text.shorten(cut);
    b->source = index;
    b->startsSource = first;
    b->endsSource = end;
    looked = 0;
    first = false;
    batchSize = std::min(batchSize * 2, kLargestBatch);
    if (!b->text.empty() || b->startsSource) {
      if (!dispatch(std::move(b))) return;
    } else {
      recycle(std::move(b));
    }
    if (end) return;
    b = std::move(next);
  }
}

// Waits until the input has something (or has ended); false when the run
// stopped meanwhile. Only a pipe or terminal can make it wait.
bool Pipeline::waitForInput(const InputFile& in) {
  if (in.regular()) return !stopped();
  pollfd fds[2] = {{in.descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    int n = poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    return !stopped() && !(fds[1].revents & POLLIN);
  }
}

bool Pipeline::dispatch(std::unique_ptr<Batch> b, bool first) {
  std::unique_lock lock(m_);
  if (!first) room_.wait(lock, [&] { return order_.size() < inFlight_ || stopped_; });
  if (stopped_) return false;
  Batch* raw = b.get();
  if (first) order_.push_front(std::move(b));
  else order_.push_back(std::move(b));
  if (raw->inputError) {
    raw->done = true;
    batchDone_.notify_all();
    return true;
  }
  if (first) work_.push_front(raw);
  else work_.push_back(raw);
  workReady_.notify_one();
  return true;
}

std::unique_ptr<Batch> Pipeline::freshBatch() {
  {
    std::lock_guard lock(m_);
    if (!spare_.empty()) {
      std::unique_ptr<Batch> b = std::move(spare_.back());
      spare_.pop_back();
      return b;
    }
  }
  auto b = std::make_unique<Batch>();
  // Room for the largest batch and what the one before carries over.
  b->text.reserve(kLargestBatch + kLargestBatch / 8);
  return b;
}

// A batch much larger than the largest (a value read again with the
// batches after it) is let go rather than kept.
void Pipeline::recycle(std::unique_ptr<Batch> b) {
  if (b->text.capacity() > 4 * kLargestBatch || b->output.capacity() > 8 * kLargestBatch) return;
  b->reset();
  std::lock_guard lock(m_);
  spare_.push_back(std::move(b));
}

void Pipeline::work() {
  try {
    runWithEvaluationStack([this] {
      Worker worker(query_);
      while (Batch* b = nextWork()) {
        worker.process(*b);
        finish(b);
      }
      return Value();
    });
  } catch (...) {
    // The engine object could not be made (memory, say): a batch handed to
    // this worker would wait in vain, so the run stops.
    if (!stopped()) stop(reportFailure(std::current_exception(), query_.expression));
  }
}

Batch* Pipeline::nextWork() {
  std::unique_lock lock(m_);
  workReady_.wait(lock, [&] { return !work_.empty() || stopped_; });
  if (stopped_) return nullptr;
  Batch* b = work_.front();
  work_.pop_front();
  return b;
}

void Pipeline::finish(Batch* b) {
  std::lock_guard lock(m_);
  b->done = true;
  batchDone_.notify_all();
}

std::unique_ptr<Batch> Pipeline::nextInOrder() {
  std::unique_lock lock(m_);
  batchDone_.wait(lock, [&] {
    return stopped_ || (!order_.empty() && order_.front()->done) || (order_.empty() && inputEnded_);
  });
  if (stopped_ || order_.empty()) return nullptr;
  std::unique_ptr<Batch> b = std::move(order_.front());
  order_.pop_front();
  room_.notify_one();
  return b;
}

void Pipeline::writeInOrder() {
  TextPlace place;
  std::optional<Tail> tail;
  while (std::unique_ptr<Batch> b = nextInOrder()) {
    if (b->startsSource) place = TextPlace{};
    if (tail && !b->inputError) {
      // b started inside the value: gather it into the tail, read that again.
      tail->text += b->text.view();
      bool ends = b->endsSource;
      recycle(std::move(b));
      if (tail->text.size() < tail->wanted && !ends) continue;
      auto again = freshBatch();
      again->source = tail->source;
      again->text.append(tail->text);
      again->endsSource = ends;
      place = tail->place;
      tail.reset();
      dispatch(std::move(again), true);
      continue;
    }
    if (!writeBatch(*b, place, tail)) return;
    recycle(std::move(b));
  }
}

// Writes what b made; false when the run ends here.
bool Pipeline::writeBatch(Batch& b, TextPlace& place, std::optional<Tail>& tail) {
  const Source& source = sources_[b.source];
  try {
    if (b.inputError) std::rethrow_exception(b.inputError);
    writeOutput(b.output);
  } catch (...) {
    stop(reportFailure(std::current_exception(), query_.expression));
    return false;
  }
  if (b.values) lastHadValue_ = b.lastHadValue;
  if (b.badJson) {
    stop(reportFailure(std::make_exception_ptr(badJson(source, *b.badJson, place)), query_.expression));
    return false;
  }
  if (b.failure) {
    int status = reportFailure(b.failure, query_.expression);
    std::fprintf(stderr, "orvane-cli: %s: the value at line %zu failed\n", oneLine(source.name).c_str(),
                 place.line + b.failureLine + 1);
    stop(status);
    return false;
  }
  if (b.tail) {
    TextPlace at{place.line + b.tailLine, b.tailColumn + (b.tailLine == 0 ? place.column : 0),
                 place.offset + *b.tail};
    std::string rest(b.text.view().substr(*b.tail));
    size_t wanted = 2 * rest.size();
    tail = Tail{std::move(rest), b.source, at, wanted};
    return true;
  }
  place.line += b.lineBreaks;
  if (b.lineBreaks) place.column = 0;
  place.offset += b.text.size();
  return true;
}

void Pipeline::stop(int status) {
  {
    std::lock_guard lock(m_);
    status_ = status;
    stopped_ = true;
  }
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
    // The reader then notices the stop after its current read.
  }
  workReady_.notify_all();
  room_.notify_all();
  batchDone_.notify_all();
}

bool Pipeline::stopped() {
  std::lock_guard lock(m_);
  return stopped_;
}

}  // namespace

size_t usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int runLines(const StreamQuery& query, const std::vector<Source>& sources) {
  Pipeline pipeline(query, sources);
  return pipeline.run();
}

}  // namespace orvane::cli
