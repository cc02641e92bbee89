#include "output_pipeline.h"

#include <QPointer>
#include <tuple>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "convert/output_format.h"
#include "evaluation_worker.h"
#include "large_text_view.h"
#include "render_bytes.h"
#include "utils.h"

namespace orvane {
namespace {

const QString kFormatFailed = "Formatting failed";
const QString kReadFailed = "Reading the input failed";

Value decodeText(const QByteArray& utf8) {
  return isJson(trimText(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

// Whether the text of `v` in `format` has at most `limit` nodes and
// stays within about `budget` bytes. A small document can have a huge text:
// each line of the indented forms starts with its depth in tabs (beautify)
// or twice that in spaces (XML, where a container also opens and closes on
// lines of their own), so 10,000 nested objects give some 100 MB.
bool smallOutput(const Value& v, const OutputFormat& format, size_t limit, size_t budget) {
  const size_t indent = format.indentPerLevel;
  const size_t keyTimes = format.keyTimes;
  size_t seen = 0;
  size_t bytes = 0;
  std::vector<std::pair<const Value*, size_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    auto [at, depth] = stack.back();
    stack.pop_back();
    if (++seen > limit) return false;
    bytes += 8 + indent * (depth + 1) * (at->isArray() || at->isObject() ? 2 : 1);
    if (at->isString()) bytes += at->asString().size();
    const size_t items = at->isArray() ? at->asArray().size() : at->isObject() ? at->asObject().size() : 0;
    if (seen + stack.size() + items > limit) return false;
    if (at->isArray()) {
      for (const Value& item : at->asArray()) stack.push_back({&item, depth + 1});
    } else if (at->isObject()) {
      for (const auto& member : at->asObject()) {
        bytes += keyTimes * member.key.view().size();
        stack.push_back({&member.value, depth + 1});
      }
    }
    if (bytes > budget || stack.size() > limit) return false;
  }
  return true;
}

// Gives the pages of freed blocks back to the system: a document is millions
// of small blocks, whose pages free() otherwise keeps for later use.
void trimHeap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

struct OutputPipeline::Rendered {
  Value decoded;  // the input, when it had to be decoded for the render
  Value shown;
  QString text;
  std::shared_ptr<const LargeText> large;
};

OutputPipeline::OutputPipeline(EvaluationWorker* worker, QObject* parent)
    : QObject(parent), worker_(worker) {}

// Every job of the pipeline goes through here: `work` runs on the worker and
// `done` applies its result on the UI thread; a cancel or a failure ends the
// job as well. With a label the job counts as work in progress (busy, and
// workStarted / workEnded around it). Nothing runs once the pipeline is gone.
template <class Result>
void OutputPipeline::onWorker(const QString& label, std::function<Result(const std::atomic<bool>&)> work,
                              std::function<void(Result)> done, std::function<void()> cancelled,
                              std::function<void(const std::string&)> failed) {
  const bool counted = !label.isEmpty();
  if (counted) beginWork(label);
  QPointer<OutputPipeline> self(this);
  worker_->submit(
      [self, counted, work = std::move(work), done](const std::atomic<bool>& cancel) -> EvaluationWorker::Apply {
        auto result = std::make_shared<Result>(work(cancel));
        return [self, counted, done, result] {
          if (!self) return;
          if (counted) self->endWork();
          done(std::move(*result));
        };
      },
      [self, counted, cancelled] {
        if (!self) return;
        if (counted) self->endWork();
        if (cancelled) cancelled();
      },
      [self, counted, failed](const std::string& what) {
        if (!self) return;
        if (counted) self->endWork();
        if (failed) failed(what);
      });
}

void OutputPipeline::beginWork(const QString& label) {
  ++pendingWork_;
  emit workStarted(label);
}

void OutputPipeline::endWork() {
  --pendingWork_;
  emit workEnded();
}

bool OutputPipeline::decodedIsCurrent() const { return !input_ || decodedRevision_ == input_->revision(); }

bool OutputPipeline::smallInput() const { return !input_ || input_->length() <= kInlineLimit; }

void OutputPipeline::cacheDecoded(Value decoded, quint64 revision) {
  if (!input_ || input_->revision() != revision) return;
  decoded_ = std::move(decoded);
  decodedRevision_ = revision;
}

Value OutputPipeline::decodedNow() {
  if (!input_) return Value();
  if (!decodedIsCurrent()) {
    dropStaleInput();
    decoded_ = decodeText(input_->bytes());
    decodedRevision_ = input_->revision();
  }
  return decoded_;
}

Value OutputPipeline::decodedIfAtHand() {
  if (!input_) return Value();
  if (decodedIsCurrent()) return decoded_;
  return smallInput() ? decodedNow() : Value();
}

void OutputPipeline::withDecoded(std::function<void(const Value&)> use) {
  if (!input_) {
    use(Value());
    return;
  }
  if (decodedIsCurrent() || smallInput()) {
    use(decodedNow());
    return;
  }
  dropStaleInput();
  const QByteArray text = input_->bytes();
  const quint64 revision = input_->revision();
  onWorker<Value>(
      "Reading the input\u2026", [text](const std::atomic<bool>&) { return decodeText(text); },
      [this, revision, use](Value decoded) {
        cacheDecoded(decoded, revision);
        emit inputDecoded();
        use(decoded);
      },
      [this] { emit stopped(); },
      [this](const std::string&) {
        emit stopped();
        emit notice(NoticeKind::alert, kReadFailed);
      });
}

void OutputPipeline::cancelLive() {
  if (liveCancel_) *liveCancel_ = true;
  liveCancel_.reset();
}

void OutputPipeline::runQuery(const QString& query, bool live) {
  cancelLive();
  std::shared_ptr<std::atomic<bool>> liveCancel;
  if (live) liveCancel_ = liveCancel = std::make_shared<std::atomic<bool>>(false);
  const bool haveInput = decodedIsCurrent();
  if (!haveInput) dropStaleInput();
  const QByteArray inputText = haveInput ? QByteArray() : input_->bytes();
  const Value cached = decoded_;
  const quint64 revision = input_ ? input_->revision() : 0;
  const EvaluationLimits base = limits_;
  using Run = std::pair<Value, SearchOutcome>;  // the decoded input and the outcome
  const QString label = live ? QString() : query.isEmpty() ? "Loading\u2026" : "Running query\u2026";
  onWorker<Run>(
      label,
      [=](const std::atomic<bool>& cancel) {
        Value data = haveInput ? cached : decodeText(inputText);
        SearchOutcome outcome;
        if (live && *liveCancel) {
          outcome.cancelled = true;
        } else if (query.isEmpty()) {
          outcome.result = data;
        } else {
          EvaluationLimits limits = base;
          limits.cancel = live ? liveCancel.get() : &cancel;
          outcome = searchJsonata(Utils::toString(query), data, limits);
        }
        return Run(std::move(data), std::move(outcome));
      },
      [=, this](Run run) {
        if (!haveInput) cacheDecoded(std::move(run.first), revision);
        if (live) {
          // Only the latest live run shows its result.
          if (*liveCancel || liveCancel_ != liveCancel) return;
          liveCancel_.reset();
        }
        finishQuery(query, live, std::move(run.second));
      },
      [=, this] {
        if (live) return;
        emit notice(NoticeKind::information, "Query cancelled");
        emit stopped();
      },
      [=, this](const std::string& what) {
        if (live && liveCancel_ != liveCancel) return;
        if (live) liveCancel_.reset();
        failQuery(query, live, what);
      });
}

// A live run's error shows in place only; a run from the controls also
// raises the warning.
void OutputPipeline::finishQuery(const QString& query, bool live, SearchOutcome outcome) {
  if (outcome.cancelled) {
    if (live) return;
    emit notice(NoticeKind::information, "Query cancelled");
    emit stopped();
    return;
  }
  if (outcome.warning) {
    const QString warning = QString::fromStdString(*outcome.warning);
    if (!live) emit notice(NoticeKind::warning, warning);
    if (outcome.errorPosition) {
      emit queryError(qsizetype(*outcome.errorPosition), QString::fromStdString(outcome.errorText));
    } else if (live) {
      emit queryError(query.size(), warning);
    }
  }
  const bool noResult = !query.isEmpty() && outcome.result.isUndefined();
  currentResult_ = noResult ? Value::string(u"") : std::move(outcome.result);
  emit queryFinished(live, noResult);
}

// A failure outside the engine's own errors: said as for any other failure
// inside the query, and the query has no result.
void OutputPipeline::failQuery(const QString& query, bool live, const std::string& what) {
  const QString warning = QString::fromStdString(searchWarning(Utils::toString(query), "error", what));
  if (live) {
    emit queryError(query.size(), warning);
  } else {
    emit notice(NoticeKind::warning, warning);
  }
  currentResult_ = Value::string(u"");
  emit queryFinished(live, true);
}

void OutputPipeline::render(ActionButton action) {
  const quint64 generation = ++generation_;
  if (!isFormat(action)) {
    applyRender(generation, action, Value(), QString(), nullptr);
    // A changed input drops the format: the first chance to let the old
    // document go, once the result and the tree no longer hold it.
    dropStaleInput();
    return;
  }
  Value current = currentResult_;
  // A small input is read at once, so the size of its text can be judged.
  if (current.isUndefined() && smallInput()) current = decodedNow();
  const bool haveInput = decodedIsCurrent();
  if (current.isUndefined() && haveInput) current = decoded_;
  const bool needDecode = current.isUndefined() && !haveInput;
  const QByteArray inputText = needDecode ? input_->bytes() : QByteArray();
  const quint64 revision = input_ ? input_->revision() : 0;
  // The input's own value may come out as the input's text (a compact file
  // shown compact, the empty query): then the output shares that text
  // instead of holding it a second time.
  // So may the output on show, rendered again.
  const bool showsInput = needDecode || (haveInput && current.sameInstance(decoded_));
  std::vector<QByteArray> sameAs;
  if (showsInput && !smallInput()) sameAs.push_back(needDecode ? inputText : input_->bytes());
  if (auto shown = shownLarge_.lock()) sameAs.push_back(shown->bytes);

  auto work = [inputText, sameAs, current, action, needDecode](const std::atomic<bool>&) {
    Rendered out;
    if (needDecode) out.decoded = decodeText(inputText);
    out.shown = needDecode ? out.decoded : current;
    QByteArray text = renderBytes(out.shown, action, kRenderSliceNodes, sameAs);
    if (LargeText::needed(text)) {
      out.large = LargeText::make(std::move(text));
    } else {
      out.text = QString::fromUtf8(text);
    }
    return out;
  };
  auto done = [this, generation, action, needDecode, revision](Rendered out) {
    if (needDecode) cacheDecoded(out.decoded, revision);
    applyRender(generation, action, std::move(out.shown), std::move(out.text), std::move(out.large));
  };

  // A query result can be far larger than its input ([1..10000000]), and
  // the text far larger than the value.
  if (smallInput() && smallOutput(current, *outputFormat(action), 20000, kInlineOutputBytes)) {
    std::atomic<bool> never{false};
    done(work(never));
    return;
  }
  auto abandon = [this](NoticeKind kind, const QString& text) {
    emit notice(kind, text);
    emit renderAbandoned();
  };
  onWorker<Rendered>(
      "Formatting\u2026", work, done, [abandon] { abandon(NoticeKind::information, "Cancelled"); },
      [abandon](const std::string& what) {
        // The worker says "out of memory" for an allocation that failed: the
        // one reason a user can act on (a smaller result, another format).
        abandon(NoticeKind::alert, what == "out of memory" ? kFormatFailed + ": out of memory" : kFormatFailed);
      });
}

void OutputPipeline::applyRender(quint64 generation, ActionButton action, Value shown, QString text,
                                 std::shared_ptr<const LargeText> large) {
  if (generation != generation_) return;
  // Without a format the text on show stays as it is.
  if (isFormat(action)) shownLarge_ = large;
  // The previous result goes once nothing on show holds it any more.
  Value previous = std::exchange(currentResult_, isFormat(action) ? std::move(shown) : Value());
  emit renderReady(action, text, large);
  retire(std::move(previous));
}

void OutputPipeline::dropStaleInput() {
  if (input_ && decodedRevision_ != input_->revision()) retire(std::exchange(decoded_, Value()));
}

// Queued behind the work already on the worker, so the old document is
// freed before the next one is read and the two are not held at once.
void OutputPipeline::retire(Value value) {
  if (Utils::fewNodes(value, 20000)) return;
  auto held = std::make_shared<Value>(std::move(value));
  worker_->submit([held](const std::atomic<bool>&) -> EvaluationWorker::Apply {
    *held = Value();
    trimHeap();
    return {};
  });
}

}  // namespace orvane
