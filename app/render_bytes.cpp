#include "render_bytes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/actions.h"
#include "convert/output_format.h"
#include "orvane/json.h"

namespace orvane {
namespace {

// The number of values in `v`; counting stops after `limit`. `stack` is
// scratch space, kept between calls.
size_t countNodes(const Value& v, size_t limit, std::vector<const Value*>& stack) {
  if (!v.isArray() && !v.isObject()) return 1;
  size_t seen = 0;
  stack.clear();
  stack.push_back(&v);
  while (!stack.empty() && seen <= limit) {
    const Value* at = stack.back();
    stack.pop_back();
    ++seen;
    // Past the limit with the items of one container: not pushed one by one.
    const size_t items = at->isArray() ? at->asArray().size() : at->isObject() ? at->asObject().size() : 0;
    if (seen + stack.size() + items > limit) return limit + 1;
    if (at->isArray()) {
      for (const Value& item : at->asArray()) stack.push_back(&item);
    } else if (at->isObject()) {
      for (const auto& member : at->asObject()) stack.push_back(&member.value);
    }
  }
  return seen;
}

bool openContainer(const Value& v) {
  return (v.isArray() && !v.asArray().empty()) || (v.isObject() && !v.asObject().empty());
}

// Writes large containers member by member and everything else through
// writeJson, a slice of neighbouring items at a time. A slice is written as a
// container of its own at depth 0; its brackets are cut off and its lines
// indented to the depth where it goes (strings never hold a raw line feed, so
// every one in the text is a line break of the layout).
class SliceWriter {
 public:
  static constexpr qsizetype kLargeReserve = qsizetype(64) << 20;
  static constexpr size_t kMaxDepth = 64;

  SliceWriter(QByteArray& out, bool pretty, size_t sliceNodes, std::vector<QByteArray> sameAs)
      : out_(out), pretty_(pretty), sliceNodes_(sliceNodes), sameAs_(std::move(sameAs)) {}

  // What was written, when it is one of sameAs; else out holds it.
  std::optional<QByteArray> sameText() const {
    for (const QByteArray& text : sameAs_) {
      if (text.size() == matched_) return text;
    }
    if (!sameAs_.empty()) return sameAs_.front().left(matched_);
    return std::nullopt;
  }

  void value(const Value& v, size_t depth) {
    // Below kMaxDepth a container is written whole by writeJson, which does
    // not recurse: a deep document must not exhaust this thread's stack.
    if (depth < kMaxDepth && openContainer(v) && countNodes(v, sliceNodes_, stack_) > sliceNodes_) {
      // A block this large is always mapped on its own, so it grows in
      // place; a smaller one may come from a heap whose threshold a freed
      // large block has raised, and be copied as it grows. Pages not
      // written to take no memory.
      if (sameAs_.empty() && out_.capacity() < kLargeReserve) out_.reserve(kLargeReserve);
      container(v, depth);
    } else {
      scratch_.clear();
      writeJson(scratch_, v, pretty_ ? JsonStyle::Pretty : JsonStyle::Compact);
      append(scratch_.data(), scratch_.size(), depth);
    }
  }

 private:
  void container(const Value& v, size_t depth) {
    const bool object = v.isObject();
    put(object ? '{' : '[');
    first_ = true;
    nodes_ = 0;
    auto add = [&](const Key* key, const Value& item) {
      size_t n = countNodes(item, sliceNodes_, stack_);
      if (openContainer(item) && n > sliceNodes_) {
        flush(object, depth);
        if (!first_) put(',');
        first_ = false;
        if (pretty_) newline(depth + 1);
        if (key) {
          scratch_.clear();
          writeJson(scratch_, Value::string(*key), JsonStyle::Compact);
          put(scratch_.data(), qsizetype(scratch_.size()));
          put(pretty_ ? ": " : ":", pretty_ ? 2 : 1);
        }
        value(item, depth + 1);
        first_ = false;
        return;
      }
      if (nodes_ + n > sliceNodes_) flush(object, depth);
      nodes_ += n;
      if (key) {
        members_.set(*key, item);
      } else {
        items_.push_back(item);
      }
    };
    if (object) {
      for (const auto& member : v.asObject()) add(&member.key, member.value);
    } else {
      for (const Value& item : v.asArray()) add(nullptr, item);
    }
    flush(object, depth);
    if (pretty_) newline(depth);
    put(object ? '}' : ']');
    first_ = false;
  }

  // Writes the items gathered so far.
  void flush(bool object, size_t depth) {
    nodes_ = 0;
    if (object ? members_.empty() : items_.empty()) return;
    Value slice = object ? Value::object(std::exchange(members_, Object()))
                         : Value::array(std::exchange(items_, Array()));
    scratch_.clear();
    writeJson(scratch_, slice, pretty_ ? JsonStyle::Pretty : JsonStyle::Compact);
    // "[" ... "]" (pretty: "[" ... "\n]"): keep what is between.
    const size_t tail = pretty_ ? 2 : 1;
    if (!first_) put(',');
    first_ = false;
    append(scratch_.data() + 1, scratch_.size() - 1 - tail, depth);
  }

  // Makes room for n more bytes by doubling the block with realloc, which
  // moves a mapped block without copying it; QByteArray::append(text, n)
  // would allocate the larger block anew and copy into it, both held at once.
  void room(qsizetype n) {
    if (out_.capacity() - out_.size() < n) out_.reserve(std::max(out_.capacity() * 2, out_.size() + n));
  }
  void put(char c) { put(&c, 1); }
  void put(const char* text, qsizetype n) {
    if (!sameAs_.empty()) {
      // Everything written so far is the start of each text in sameAs_:
      // those that go on with `text` stay.
      size_t kept = 0;
      for (size_t i = 0; i < sameAs_.size(); ++i) {
        const QByteArray& same = sameAs_[i];
        if (n <= same.size() - matched_ && std::memcmp(same.constData() + matched_, text, size_t(n)) == 0) {
          if (kept != i) std::swap(sameAs_[kept], sameAs_[i]);
          ++kept;
        }
      }
      if (kept > 0) {
        sameAs_.resize(kept);
        matched_ += n;
        return;
      }
      out_.reserve(std::max(kLargeReserve, matched_ + n));
      out_.append(sameAs_.front().constData(), matched_);
      sameAs_.clear();
    }
    room(n);
    out_.append(text, n);
  }

  void newline(size_t depth) {
    static const std::string tabs(kMaxDepth, '\t');
    put('\n');
    for (size_t left = depth; left > 0;) {
      const size_t n = std::min(left, tabs.size());
      put(tabs.data(), qsizetype(n));
      left -= n;
    }
  }

  // Appends text written at depth 0, indented by `depth` more tabs.
  void append(const char* text, size_t size, size_t depth) {
    if (depth == 0 || !pretty_) {
      put(text, qsizetype(size));
      return;
    }
    const char* end = text + size;
    while (text < end) {
      const char* nl = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
      if (!nl) {
        put(text, qsizetype(end - text));
        return;
      }
      put(text, qsizetype(nl - text));
      newline(depth);
      text = nl + 1;
    }
  }

  QByteArray& out_;
  bool pretty_;
  size_t sliceNodes_;
  bool first_ = true;
  size_t nodes_ = 0;  // in the items gathered
  std::string scratch_;
  std::vector<const Value*> stack_;
  std::vector<QByteArray> sameAs_;  // texts that begin with all written so far
  qsizetype matched_ = 0;
  Array items_;
  Object members_;
};

}  // namespace

QByteArray renderBytes(const Value& value, ActionButton action, size_t sliceNodes, std::vector<QByteArray> sameAs) {
  const OutputFormat* format = outputFormat(action);
  if (!format) return QByteArray();
  if (!format->jsonStyle) return QByteArray::fromStdString(format->text(value));
  QByteArray out;
  std::erase_if(sameAs, [](const QByteArray& text) { return text.isEmpty(); });
  SliceWriter writer(out, *format->jsonStyle == JsonStyle::Pretty, std::max<size_t>(sliceNodes, 1), std::move(sameAs));
  writer.value(toEncodable(value), 0);
  if (std::optional<QByteArray> same = writer.sameText()) return *same;
  out.squeeze();
  return out;
}

}  // namespace orvane
