// What the output pane shows, worked out without any widget: the input's
// decoded value (kept while the input's revision stays the same), the
// current result, the queries and the renders for the selected format, on
// the worker when they are large, with their cancel and failure handling in
// one place. The pane only shows what the pipeline signals.
//
//   OutputPipeline pipeline(&worker);
//   pipeline.setInput(&inputPane);                 // its revision and bytes
//   connect(&pipeline, &OutputPipeline::renderReady, pane, &Pane::show);
//   pipeline.runQuery("Account.Order", false);     // queryFinished, then...
//   pipeline.render(ActionButton::beautify);       // ...renderReady
//
// Every render takes a new generation; a render that finishes after a newer
// one started is dropped. The signals are emitted on the UI thread, never
// from inside the call that started the work unless it was done at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "convert/app_enums.h"
#include "orvane/limits.h"
#include "orvane/value.h"
#include "utils.h"

namespace orvane {

class EvaluationWorker;
struct LargeText;

class OutputPipeline : public QObject {
  Q_OBJECT
 public:
  // What the pipeline reads from the input: a revision that changes with
  // every change of the text, and the text as UTF-8.
  class Input {
   public:
    virtual ~Input() = default;
    virtual quint64 revision() const = 0;
    virtual QByteArray bytes() const = 0;
    // The text's length (characters or bytes); up to kInlineLimit it is
    // decoded on the spot.
    virtual qsizetype length() const = 0;
  };

  // Inputs up to this many characters are decoded and formatted at once;
  // larger ones on the worker, with progress and Cancel.
  static constexpr qsizetype kInlineLimit = 256 * 1024;
  // Texts of about this many bytes are written at once; larger ones on the
  // worker.
  static constexpr size_t kInlineOutputBytes = 2 * 1024 * 1024;

  explicit OutputPipeline(EvaluationWorker* worker, QObject* parent = nullptr);

  void setInput(const Input* input) { input_ = input; }
  // The bounds every query runs within (its cancel flag is the pipeline's).
  void setQueryLimits(const EvaluationLimits& limits) { limits_ = limits; }

  const Value& currentResult() const { return currentResult_; }
  // Forgets the current result (the pane starts afresh).
  void clearResult() { currentResult_ = Value(); }
  // Work of the pipeline is queued or running on the worker.
  bool busy() const { return pendingWork_ > 0; }
  // A live query is running.
  bool liveRunning() const { return liveCancel_ != nullptr; }
  quint64 generation() const { return generation_; }

  // The input's decoded value, decoding it now if the input changed.
  Value decodedNow();
  // The decoded input when it is at hand (decoded already, or small enough
  // to decode now); Undefined otherwise, so a caller never waits for a
  // large document to be read.
  Value decodedIfAtHand();
  // Calls `use` with the decoded input: at once when it is known or the
  // input is small, else after decoding it on the worker.
  void withDecoded(std::function<void(const Value&)> use);

  // Runs `query` over the decoded input (the empty query gives the whole
  // input) and makes its result the current one. A live run shows no
  // progress and raises no notices; it cancels the live run before it, and
  // a result that is no longer the latest is dropped.
  void runQuery(const QString& query, bool live);
  // Cancels the live run under way, if any.
  void cancelLive();

  // Renders the current result (the decoded input when there is none) for
  // `action`; with no format the current result is dropped.
  void render(ActionButton action);

  // Lets a value go; a large one is freed on the worker, in turn with the
  // work queued there, because freeing millions of nodes stalls the window.
  void retire(Value value);
  // Drops the decoded input when the input changed since it was decoded.
  void dropStaleInput();

 signals:
  // Work that may take a while started: the pane may show `label` with a
  // Cancel button. Every workStarted is followed by one workEnded.
  void workStarted(const QString& label);
  void workEnded();
  // A notice to show.
  void notice(orvane::NoticeKind kind, const QString& text);
  // A query stopped at `position` (in the query text) with `message`.
  void queryError(qsizetype position, const QString& message);
  // A query or a read was cancelled or failed; nothing else follows.
  void stopped();
  // The input was decoded on the worker for withDecoded, whose step follows.
  void inputDecoded();
  // A query finished and its result is the current one (`noResult`: it had
  // none, the current result is the empty string). A render should follow.
  void queryFinished(bool live, bool noResult);
  // The text for `action` is ready (`large` set for a text over the large
  // view's thresholds, `text` otherwise); currentResult() is what it shows.
  // With no format both are empty.
  void renderReady(orvane::ActionButton action, const QString& text,
                   const std::shared_ptr<const orvane::LargeText>& large);
  // A render was cancelled or failed: the format is no longer on show.
  void renderAbandoned();

 private:
  struct Rendered;
  template <class Result>
  void onWorker(const QString& label, std::function<Result(const std::atomic<bool>&)> work,
                std::function<void(Result)> done, std::function<void()> cancelled,
                std::function<void(const std::string&)> failed);
  void beginWork(const QString& label);
  void endWork();
  bool decodedIsCurrent() const;
  bool smallInput() const;
  void cacheDecoded(Value decoded, quint64 revision);
  void finishQuery(const QString& query, bool live, SearchOutcome outcome);
  void failQuery(const QString& query, bool live, const std::string& what);
  void applyRender(quint64 generation, ActionButton action, Value shown, QString text,
                   std::shared_ptr<const LargeText> large);

  EvaluationWorker* worker_;
  const Input* input_ = nullptr;
  EvaluationLimits limits_;
  Value currentResult_;
  quint64 generation_ = 0;
  int pendingWork_ = 0;
  // The decoded input, kept while the input's revision does not change.
  quint64 decodedRevision_ = ~0ull;
  Value decoded_;
  std::shared_ptr<std::atomic<bool>> liveCancel_;  // of the live run under way
  // The large text of the last render (held by the output pane, not here).
  std::weak_ptr<const LargeText> shownLarge_;
};

}  // namespace orvane
