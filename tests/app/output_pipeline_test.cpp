// The output pipeline without any widget (a QCoreApplication): a real
// worker thread, an input that counts how often its text is read, and the
// pipeline's signals collected as they come.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evaluation_worker.h"
#include "large_text_view.h"
#include "orvane/json.h"
#include "output_pipeline.h"

namespace orvane {
namespace {

// The input that the tests hand to the pipeline. A new text raises the revision, which is how the
// pipeline can tell that a decoded value is out of date, and reads shows how often the text itself
// was fetched.
class CountingInput : public OutputPipeline::Input {
 public:
  quint64 revision() const override { return revision_; }
  // Counts each fetch, which is why reads is mutable: the interface makes this method const.
  // Asking for length() or revision() does not count.
  QByteArray bytes() const override {
    ++reads;
    return text_;
  }
  qsizetype length() const override { return text_.size(); }
  // The revision rises even when the text is the same as before, so setting a text again is enough
  // to make the pipeline read it anew.
  void set(QByteArray text) {
    text_ = std::move(text);
    ++revision_;
  }
  mutable int reads = 0;

 private:
  QByteArray text_;
  quint64 revision_ = 0;
};

// An array of `items` objects, over the pipeline's inline limit from about
// 10,000 items.
QByteArray document(int items) {
  // An item takes about 50 bytes, so 20000 items give nearly a million bytes, and zero items give
  // "[]".
  QByteArray text = "[";
  for (int i = 0; i < items; ++i) {
    if (i) text += ",\n";
    text += "{\"n\": " + QByteArray::number(i) + ", \"s\": \"some text to make it longer\"}";
  }
  return text + "]";
}

std::string json(const Value& v) {
  std::string out;
  writeJson(out, v, JsonStyle::Compact);
  return out;
}

// One renderReady signal as the tests compare it, with the text as a QString whether it came as a
// string or as a LargeText.
struct Rendered {
  ActionButton action;
  QString text;
  bool large;
};

// Joins a real worker, the counting input and the pipeline, and records each signal in a list or
// counter. A test starts work, calls settle() and then looks at the records; one with several
// steps clears them in between.
class PipelineTest : public testing::Test {
 protected:
  PipelineTest() : pipeline_(&worker_) {
    pipeline_.setInput(&input_);
    QObject::connect(&pipeline_, &OutputPipeline::notice,
                     [this](NoticeKind kind, const QString& text) { notices_.push_back({kind, text}); });
    QObject::connect(&pipeline_, &OutputPipeline::queryError, [this](qsizetype position, const QString& message) {
      errors_.push_back({position, message});
    });
    QObject::connect(&pipeline_, &OutputPipeline::queryFinished,
                     [this](bool live, bool noResult) { finished_.push_back({live, noResult}); });
    QObject::connect(&pipeline_, &OutputPipeline::renderReady,
                     [this](ActionButton action, const QString& text, const std::shared_ptr<const LargeText>& large) {
                       // The text comes in large when that is set and in text otherwise; both end
                       // up in the same field.
                       rendered_.push_back({action, large ? QString::fromUtf8(large->bytes) : text, bool(large)});
                     });
    QObject::connect(&pipeline_, &OutputPipeline::stopped, [this] { ++stopped_; });
    QObject::connect(&pipeline_, &OutputPipeline::renderAbandoned, [this] { ++abandoned_; });
    QObject::connect(&pipeline_, &OutputPipeline::workStarted, [this](const QString& label) { labels_ << label; });
  }

  // Runs the event loop until the worker has nothing left.
  void settle() {
    // Results come back through the event loop, so it has to run while the test waits. After 20
    // seconds the loop gives up, and the assertion at the end reports a pipeline that is still
    // busy instead of hanging the run.
    QElapsedTimer clock;
    clock.start();
    while ((worker_.busy() || pipeline_.busy()) && clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QTest::qWait(2);
    }
    // One more pass delivers events that were posted just as the loop ended.
    QCoreApplication::processEvents();
    ASSERT_FALSE(pipeline_.busy());
  }

  QStringList notices(NoticeKind kind) const {
    QStringList list;
    for (const auto& [k, text] : notices_) {
      if (k == kind) list << text;
    }
    return list;
  }

  // Members are destroyed in reverse order, so the pipeline goes before the input and the worker
  // whose addresses it was given. Keep these two above it.
  EvaluationWorker worker_;
  CountingInput input_;
  OutputPipeline pipeline_;
  std::vector<std::pair<NoticeKind, QString>> notices_;
  // Position in the query and message, as queryError sends them.
  std::vector<std::pair<qsizetype, QString>> errors_;
  // The live flag first, then whether the run had no result.
  std::vector<std::pair<bool, bool>> finished_;
  std::vector<Rendered> rendered_;
  QStringList labels_;
  int stopped_ = 0;
  int abandoned_ = 0;
};

TEST_F(PipelineTest, QueriesMakeTheCurrentResult) {
  struct Case {
    const char* query;
    // No result from a query is not the same as no current result: "missing" sets noResult, yet
    // leaves a defined value that is written as two quotes.
    std::optional<std::string> result;  // nothing: no current result
    bool noResult;
    QString warning;
    // Set for a query that does not parse: "a +" fails at 3, just past its last character. "\"a\"
    // + 1" parses and fails when it runs, so it has a warning but no position to check.
    std::optional<qsizetype> errorAt;
    QString error;
  };
  const Case cases[] = {
      {"a.b", "2", false, {}, {}, {}},
      {"", R"({"a":{"b":2},"c":[1,2]})", false, {}, {}, {}},
      {"c[1]", "2", false, {}, {}, {}},
      {"missing", R"("")", true, {}, {}, {}},
      {"*", R"("")", true, {}, {}, {}},
      {"a +", R"("")", true, "searchText a + , got exception ", 3, "Unexpected end of expression"},
      {"\"a\" + 1", R"("")", true, "searchText \"a\" + 1 , got exception ", {}, {}},
  };
  input_.set(R"({"a": {"b": 2}, "c": [1, 2]})");
  for (const Case& c : cases) {
    notices_.clear();
    errors_.clear();
    finished_.clear();
    pipeline_.runQuery(c.query, false);
    // Even this tiny input is queried on the worker, so the pipeline is busy as soon as the call
    // returns.
    EXPECT_TRUE(pipeline_.busy()) << c.query << ": on the worker";
    settle();
    ASSERT_EQ(finished_.size(), 1u) << c.query;
    EXPECT_EQ(finished_[0], std::pair(false, c.noResult)) << c.query;
    ASSERT_EQ(pipeline_.currentResult().isUndefined(), !c.result) << c.query;
    if (c.result) {
      EXPECT_EQ(json(pipeline_.currentResult()), *c.result) << c.query;
    }
    const QStringList warnings = notices(NoticeKind::warning);
    // A good query must raise no notice of any kind. For a failed one just the start of the
    // warning is compared, which leaves the engine's own wording open.
    if (c.warning.isEmpty()) {
      EXPECT_TRUE(notices_.empty()) << c.query;
    } else {
      ASSERT_EQ(warnings.size(), 1) << c.query;
      EXPECT_TRUE(warnings[0].startsWith(c.warning)) << warnings[0].toStdString();
    }
    if (c.errorAt) {
      ASSERT_EQ(errors_.size(), 1u) << c.query;
      EXPECT_EQ(errors_[0].first, *c.errorAt) << c.query;
      EXPECT_EQ(errors_[0].second, c.error) << c.query;
    }
  }
  // Seven queries give seven labels: the first has to decode the input and says "Loading…", the
  // six after it find the decoded value and say "Running query…".
  EXPECT_EQ(labels_.count("Running query\u2026"), 6);
  EXPECT_EQ(labels_.count("Loading\u2026"), 1);
}

// The render writes the current result, or the input when there is none;
// with no format the result is dropped and the output text stays.
TEST_F(PipelineTest, RendersTheCurrentResultInTheFormat) {
  input_.set(R"({"a": [1, {}], "b": []})");
  struct Step {
    const char* query;  // run first, when not null
    ActionButton action;
    QString text;
    // Whether a current result is there after the render. Rendering the plain input makes it the
    // current result, so the first step already expects true.
    bool resultAfter;
  };
  // The order matters. The fifth step renders "a" with no format, which drops the result; the
  // sixth runs no query and so writes the whole input again, not [1,{}].
  const Step steps[] = {
      {nullptr, ActionButton::beautify, "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": []\n}", true},
      {nullptr, ActionButton::compact, R"({"a":[1,{}],"b":[]})", true},
      {"a", ActionButton::compact, "[1,{}]", true},
      {"a", ActionButton::xml, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n  <item>1</item>\n  <item />\n</root>", true},
      {"a", ActionButton::none, "", false},
      {nullptr, ActionButton::compact, R"({"a":[1,{}],"b":[]})", true},
  };
  for (const Step& s : steps) {
    if (s.query) {
      pipeline_.runQuery(s.query, false);
      settle();
    }
    // Cleared after the query, so the one entry expected below comes from this render.
    rendered_.clear();
    pipeline_.render(s.action);
    settle();
    ASSERT_EQ(rendered_.size(), 1u);
    EXPECT_EQ(rendered_[0].action, s.action);
    // Both sides are trimmed, so line ends around the text do not matter, but the layout inside it
    // does.
    EXPECT_EQ(rendered_[0].text.trimmed().toStdString(), s.text.trimmed().toStdString());
    EXPECT_EQ(!pipeline_.currentResult().isUndefined(), s.resultAfter);
  }
  EXPECT_EQ(labels_.count("Formatting\u2026"), 0) << "a small input is formatted at once";
}

// Only the latest render shows: one started before it finishes late and is
// dropped.
TEST_F(PipelineTest, AStaleRenderIsDropped) {
  input_.set(document(20000));
  // Below the limit a render is done at once, and the first one would show before the second could
  // replace it.
  ASSERT_GT(input_.length(), OutputPipeline::kInlineLimit);
  const quint64 before = pipeline_.generation();
  pipeline_.render(ActionButton::beautify);
  pipeline_.render(ActionButton::compact);
  // Each render takes a new generation number, and that is what marks the earlier one as stale.
  EXPECT_EQ(pipeline_.generation(), before + 2);
  settle();
  ASSERT_EQ(rendered_.size(), 1u);
  EXPECT_EQ(rendered_[0].action, ActionButton::compact);
  EXPECT_TRUE(rendered_[0].text.startsWith(R"([{"n":0,"s":)"));
  // Both renders announced their work, though just the later one delivered a text.
  EXPECT_EQ(labels_.count("Formatting\u2026"), 2);
}

TEST_F(PipelineTest, CancelledWorkSaysSo) {
  input_.set(document(20000));
  // Ten million steps keep the query from finishing before the cancel on the next line.
  pipeline_.runQuery("$count([1..10000000].($ * 2))", false);
  worker_.cancel();
  settle();
  EXPECT_EQ(notices(NoticeKind::information), QStringList({"Query cancelled"}));
  // A cancelled query ends with stopped and not with queryFinished, so code that waits for the end
  // of a query has to listen to both.
  EXPECT_EQ(stopped_, 1);
  EXPECT_TRUE(finished_.empty());

  notices_.clear();
  // A cancelled render is reported by renderAbandoned, with no renderReady after it.
  pipeline_.render(ActionButton::beautify);
  worker_.cancel();
  settle();
  EXPECT_EQ(notices(NoticeKind::information), QStringList({"Cancelled"}));
  EXPECT_EQ(abandoned_, 1);
  EXPECT_TRUE(rendered_.empty());
}

// A job that fails outside the engine ends as its kind of work says, and
// the next one runs as usual.
TEST_F(PipelineTest, FailedWorkSaysWhatFailed) {
  input_.set(document(20000));
  struct Case {
    const char* name;
    std::function<void(OutputPipeline&)> start;
    NoticeKind kind;
    QString text;
    // How often each ending signal is expected. A failed query still counts as finished, a failed
    // render is abandoned and a failed read is stopped.
    int stopped, abandoned, finished;
  };
  const Case cases[] = {
      {"query", [](OutputPipeline& p) { p.runQuery("a", false); }, NoticeKind::warning,
       "searchText a , got error no memory left", 0, 0, 1},
      {"render", [](OutputPipeline& p) { p.render(ActionButton::beautify); }, NoticeKind::alert, "Formatting failed",
       0, 1, 0},
      {"read", [](OutputPipeline& p) { p.withDecoded([](const Value&) { FAIL() << "no value after a failed read"; }); },
       NoticeKind::alert, "Reading the input failed", 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The same text under a new revision: without it a later case could use the value decoded for
    // an earlier one.
    input_.set(document(20000));  // nothing decoded yet
    notices_.clear();
    finished_.clear();
    stopped_ = abandoned_ = 0;
    // Applies to one job, so it has to be set again for each case, right before the work starts.
    worker_.failNextJob("no memory left");
    c.start(pipeline_);
    settle();
    ASSERT_EQ(notices_.size(), 1u) << c.name;
    EXPECT_EQ(notices_[0], std::pair(c.kind, c.text)) << c.name;
    EXPECT_EQ(stopped_, c.stopped) << c.name;
    EXPECT_EQ(abandoned_, c.abandoned) << c.name;
    EXPECT_EQ(int(finished_.size()), c.finished) << c.name;
  }
  // The result left by the failed query is still there after the failed render and read, which do
  // not touch it.
  EXPECT_EQ(json(pipeline_.currentResult()), R"("")") << "the failed query has no result";
  pipeline_.runQuery("$count($)", false);
  settle();
  EXPECT_EQ(json(pipeline_.currentResult()), "20000");
}

// A render that runs out of memory says so; the worker reports a failed
// allocation as "out of memory".
TEST_F(PipelineTest, ARenderOutOfMemorySaysSo) {
  input_.set(document(20000));
  // This message is added to the notice, while "no memory left" in the test above gives a plain
  // "Formatting failed".
  worker_.failNextJob("out of memory");
  pipeline_.render(ActionButton::beautify);
  settle();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], std::pair(NoticeKind::alert, QString("Formatting failed: out of memory")));
  EXPECT_EQ(abandoned_, 1);
}

// The input is read once per revision: queries, renders and reads after
// the first use the decoded value.
TEST_F(PipelineTest, TheDecodedInputIsKeptForItsRevision) {
  input_.set(document(20000));
  bool used = false;
  pipeline_.withDecoded([&](const Value& v) { used = v.isArray(); });
  // The call returns before the callback has run, so callers must not count on the value being
  // there on the next line.
  EXPECT_FALSE(used) << "a large input is decoded on the worker";
  settle();
  EXPECT_TRUE(used);
  EXPECT_EQ(input_.reads, 1);
  const Value first = pipeline_.decodedIfAtHand();
  ASSERT_TRUE(first.isArray());

  used = false;
  // sameInstance tells the kept value from an equal one decoded a second time.
  pipeline_.withDecoded([&](const Value& v) { used = v.sameInstance(first); });
  EXPECT_TRUE(used) << "at once, the same value";
  pipeline_.runQuery("$count($)", false);
  settle();
  pipeline_.render(ActionButton::compact);
  settle();
  // Still the single read from the start, after a second withDecoded, a query and a render.
  EXPECT_EQ(input_.reads, 1);
  EXPECT_TRUE(pipeline_.decodedNow().sameInstance(first));

  input_.set(R"([1, 2])");
  EXPECT_TRUE(pipeline_.decodedIfAtHand().isArray()) << "a small input is decoded on the spot";
  EXPECT_EQ(json(pipeline_.decodedNow()), "[1,2]");
  // The new revision costs one read; decodedNow() then reuses the value that decodedIfAtHand() had
  // just decoded.
  EXPECT_EQ(input_.reads, 2);
  input_.set(document(20000));
  // Undefined here means "not decoded yet", not an empty input. The read count stays at 2, so the
  // text was not even fetched.
  EXPECT_TRUE(pipeline_.decodedIfAtHand().isUndefined()) << "never waits for a large read";
  EXPECT_EQ(input_.reads, 2);
}

// A live run shows no progress and raises no notice; a newer one drops the
// older one's result.
TEST_F(PipelineTest, LiveRunsKeepOnlyTheLatest) {
  input_.set(R"({"a": 1, "b": 2})");
  pipeline_.runQuery("a", true);
  // Started before the event loop has run, so the first run cannot have delivered its result yet.
  // One finished entry and the value 2, from "b", show that "a" was dropped.
  pipeline_.runQuery("b", true);
  EXPECT_TRUE(pipeline_.liveRunning());
  settle();
  EXPECT_FALSE(pipeline_.liveRunning());
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0], std::pair(true, false));
  EXPECT_EQ(json(pipeline_.currentResult()), "2");
  EXPECT_TRUE(labels_.isEmpty());

  // The same kind of error raises a warning in a run that is not live; here it comes through
  // queryError alone.
  pipeline_.runQuery("b +", true);
  settle();
  EXPECT_TRUE(notices_.empty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], std::pair(qsizetype(3), QString("Unexpected end of expression")));

  finished_.clear();
  pipeline_.runQuery("a", true);
  // Cancelling a live run is silent: unlike a cancelled ordinary query, it must not even report
  // that it finished.
  pipeline_.cancelLive();
  settle();
  EXPECT_TRUE(finished_.empty()) << "a cancelled live run shows nothing";
}

}  // namespace
}  // namespace orvane
