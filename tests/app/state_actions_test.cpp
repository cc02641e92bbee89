// The viewer's state notifiers, its preferences as stored, the window's
// application-wide settings and the query helpers and controls, on a real
// window with a preferences file of its own.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <stdexcept>

#include "app_fixture.h"
#include "convert/actions.h"
#include "crash_report.h"
#include "evaluation_worker.h"
#include "json_tree.h"
#include "orvane/jsonata.h"
#include "utils.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"

namespace orvane {
namespace {

// Undefined has no JSON form, so it gets a bare word. It cannot be confused with a string of the
// same letters, which would be written with its quotes.
std::string compactOf(const Value& v) { return v.isUndefined() ? "undefined" : writeJson(v, JsonStyle::Compact); }

// The engine's own message for an expression it rejects over `data`.
QString engineMessage(const QString& expression, const Value& data) {
  // Compiling and evaluating are both inside the try, because an expression can be rejected at
  // either step: `a.(` is broken syntax, while `a + "x"` parses and fails on its operand.
  try {
    Jsonata query(Utils::toString(expression));
    query.evaluate(data);
  } catch (const JsonataException& e) {
    return QString::fromStdString(e.message());
  }
  // An empty string means that the engine accepted the expression.
  return {};
}

TEST_F(ViewerTest, UtilsIsJsonDecodesOrGivesNothingSilently) {
  struct Case { QString text; std::string value; };
  // A top-level null gives undefined, just as broken text does, so callers cannot tell the two
  // apart. Other falsy values, 0 and false, come through as values, and a null inside an object is
  // kept.
  const Case cases[] = {
      {"", "undefined"},          {"null", "undefined"},     {"{\"a\":", "undefined"},
      {"not json", "undefined"},  {"[1,]", "undefined"},     {"0", "0"},
      {" [1, {}] ", "[1,{}]"},    {"\"t\"", "\"t\""},        {"false", "false"},
      {"{\"k\": null}", "{\"k\":null}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compactOf(Utils::isJson(c.text)), c.value) << c.text.toStdString();
  // Gives a notice that was only queued the chance to arrive before the list is checked.
  QApplication::processEvents();
  EXPECT_TRUE(notices_.empty()) << "deciding shows nothing";
}

// Whether a value has at most `limit` values in all (itself included) and
// no string over the text bound: exact at the limit, however the values are
// spread over containers (a long array is judged by its size).
TEST(UtilsFewNodes, CountsEveryValueUpToTheLimit) {
  // An array of n integers, which counts as n + 1 values because the array itself is one.
  auto numbers = [](int n) {
    Array items;
    for (int i = 0; i < n; ++i) items.push_back(Value::integer(i));
    return Value::array(std::move(items));
  };
  Object wide;
  // Nine members with the keys "ka" to "ki". Keys are not counted, so the object comes to 10
  // values.
  for (int i = 0; i < 9; ++i) wide.set(Key(u"k" + std::u16string(1, char16_t(u'a' + i))), Value::integer(i));
  struct Case {
    const char* name;
    Value value;
    // The expected count, worked out by hand. For "nested": 1 for the outer array, 3 for the array
    // of two, 2 for the array of one, and 5 for the array that wraps an array of three, 11 in all.
    size_t nodes;
  } cases[] = {
      {"a number", Value::integer(1), 1},
      {"an empty array", numbers(0), 1},
      {"an array of 10", numbers(10), 11},
      {"an object of 9", Value::object(wide), 10},
      {"nested", Value::array(Array{numbers(2), numbers(1), Value::array(Array{numbers(3)})}), 11},
      {"arrays in an array", Value::array(Array{numbers(4), numbers(4), numbers(4)}), 16},
  };
  for (const Case& c : cases) {
    // One below, at and one above the exact count. The smallest count is 1, so the subtraction
    // reaches 0 at the lowest and cannot wrap round.
    for (size_t limit : {c.nodes - 1, c.nodes, c.nodes + 1}) {
      EXPECT_EQ(Utils::fewNodes(c.value, limit), c.nodes <= limit) << c.name << ", limit " << limit;
    }
  }
  // The third argument bounds the length of a string and is inclusive: four characters pass and
  // five do not. The limit of 10 is far above the two values here, so only the text decides.
  EXPECT_TRUE(Utils::fewNodes(Value::array(Array{Value::string(u"abcd")}), 10, 4));
  EXPECT_FALSE(Utils::fewNodes(Value::array(Array{Value::string(u"abcde")}), 10, 4));
}

TEST_F(ViewerTest, UtilsSearchJsonataShowsItsOwnWarnings) {
  const Value data = parseJson(R"({"a": 1, "b": [1, 2]})");
  struct Case { QString expression; Value data; std::string result; QString warning; };
  // A lone star, with or without white space around it, gives undefined and no warning, and so do
  // a missing field and a null result. Rejected expressions also give undefined but add a warning,
  // in which `$error` is worded "got error Exception:" and an engine rejection "got exception".
  const Case cases[] = {
      {"b", data, "[1,2]", {}},
      {"$sum(b) + a", data, "4", {}},
      {"*", data, "undefined", {}},
      {"   *\t", data, "undefined", {}},
      {"missing", data, "undefined", {}},
      {"null", data, "undefined", {}},
      {"a", Value(), "undefined", {}},
      {"a.(", data, "undefined", "searchText a.( , got exception " + engineMessage("a.(", data)},
      {"a + \"x\"", data, "undefined",
       "searchText a + \"x\" , got exception " + engineMessage("a + \"x\"", data)},
      {"$error('stop')", data, "undefined", "searchText $error('stop') , got error Exception: stop"},
  };
  for (const Case& c : cases) {
    notices_.clear();
    Value result = Utils::searchJsonata(c.expression, c.data);
    EXPECT_EQ(compactOf(result), c.result) << c.expression.toStdString();
    QStringList expected;
    if (!c.warning.isEmpty()) expected << c.warning;
    EXPECT_EQ(noticeTexts(NoticeKind::warning), expected) << c.expression.toStdString();
    // The comparison above looks at warnings alone; the total count also catches a notice of
    // another kind.
    EXPECT_EQ(notices_.size(), size_t(expected.size())) << "warnings only";
  }
}

TEST_F(ViewerTest, TheInputPaneRunsNoQueries) {
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  notices_.clear();
  // Created after the first rendering has settled, so the count covers only what the search call
  // causes.
  QSignalSpy rendered(output(), &OutputPane::rendered);
  input()->searchAction("a");
  // Asked before settling, since a job that was started and finished in between would leave no
  // trace here.
  EXPECT_FALSE(provider_->context().worker->busy()) << "nothing was given to the worker";
  settle();
  EXPECT_EQ(input()->text(), R"({"a": 1})");
  EXPECT_EQ(output()->text(), R"({"a":1})");
  EXPECT_EQ(rendered.count(), 0);
  EXPECT_TRUE(notices_.empty());
}

// The Search button trims the query, Enter in the field passes it as typed,
// the clear icon empties the field and shows the whole input again; each
// gives the focus back to the query field.
TEST_F(ViewerTest, EachQueryControlPassesItsOwnText) {
  setInput(R"({"a": {"b": 2}})");
  screen()->actionCompact();
  settle();
  QLineEdit* field = output()->queryField();
  auto* search = output()->findChild<QPushButton*>("searchButton");
  QAction* clear = field->findChild<QAction*>("clearIcon");
  ASSERT_NE(search, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(search->text(), "Search");

  enum Control { button, enter, clearIcon };
  struct Case { Control control; QString typed; QString shown; bool warned; QString fieldAfter; };
  // The button's trimming also takes the byte order mark, the no-break space, the line separator
  // and the ideographic space. What is left empty shows the whole input. The field keeps its text
  // as typed, and an undefined result is shown as an empty JSON string, as the two star rows
  // expect.
  const Case cases[] = {
      {button, "  a.b  ", "2", false, "  a.b  "},
      {enter, "  a.b  ", "2", false, "  a.b  "},
      {button, "   ", R"({"a":{"b":2}})", false, "   "},
      {button, "\uFEFF\u00A0 a.b\u3000", "2", false, "\uFEFF\u00A0 a.b\u3000"},
      {button, "\uFEFF\u2028", R"({"a":{"b":2}})", false, "\uFEFF\u2028"},
      // Not trimmed: an expression of white space only, which the engine rejects.
      {enter, "   ", "\"\"", true, "   "},
      {clearIcon, "a.b", R"({"a":{"b":2}})", false, ""},
      {button, " * ", "\"\"", false, " * "},
      {enter, " * ", "\"\"", false, " * "},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(int(c.control)) + " '" + c.typed.toStdString() + "'";
    // This shows {"b":2}, which is none of the expected outputs, so a control that did nothing
    // would fail.
    query("a");  // a different output first
    notices_.clear();
    // The focus starts on the button, so the last check proves that the control moved it back to
    // the field.
    search->setFocus();
    field->setText(c.typed);
    switch (c.control) {
      case button: search->click(); break;
      case enter: QTest::keyClick(field, Qt::Key_Return); break;
      case clearIcon: clear->trigger(); break;
    }
    settle();
    EXPECT_EQ(output()->text(), c.shown) << label;
    EXPECT_EQ(field->text(), c.fieldAfter) << label;
    EXPECT_EQ(noticeTexts(NoticeKind::warning).size(), c.warned ? 1 : 0) << label;
    if (c.warned) {
      // The warning quotes the expression with its blanks, which shows that Enter passed it on
      // untrimmed.
      EXPECT_TRUE(noticeTexts(NoticeKind::warning)[0].startsWith("searchText " + c.typed + " , got exception "))
          << label;
    }
    EXPECT_EQ(QApplication::focusWidget(), field) << label;
  }
}

// Values that JSON cannot hold are written as strings of their text form in
// both JSON formats, as text in XML, and the tree still shows them.
TEST_F(ViewerTest, QueryResultsThatAreNotJsonShowAsTheirText) {
  setInput(R"({"a": 1})");
  // A function named without a call evaluates to the function itself, a value with no JSON form.
  const Value lambda = searchJsonata(u"$uppercase", parseJson("{}")).result;
  ASSERT_TRUE(lambda.isFunction());
  // The expected texts are derived from the value at run time, so the test does not fix how a
  // function is worded.
  const QString text = Utils::toQString(lambda.asHeap()->toString());
  const QString quoted = QString::fromStdString(writeJson(Value::string(lambda.asHeap()->toString()), JsonStyle::Compact));
  // The format is held as a pointer to member function, so one loop can drive all three formats.
  struct Case { void (MainScreen::*format)(); QString expression; QString shown; };
  const Case cases[] = {
      {&MainScreen::actionBeautify, "$uppercase", quoted},
      {&MainScreen::actionCompact, "$uppercase", quoted},
      {&MainScreen::actionCompact, "[a, $uppercase]", "[1," + quoted + "]"},
      {&MainScreen::actionToXml, "$uppercase", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>" + text + "</root>"},
  };
  for (const Case& c : cases) {
    (screen()->*c.format)();
    settle();
    query(c.expression);
    EXPECT_EQ(output()->text(), c.shown) << c.expression.toStdString();
    output()->actionViewMode();
    EXPECT_EQ(output()->viewMode(), ViewMode::tree);
    EXPECT_TRUE(output()->treeView()->isVisible());
    // The action toggles, so this second call returns to the text view and the next case starts
    // from there.
    output()->actionViewMode();
  }
  EXPECT_TRUE(notices_.empty());
}

TEST_F(ViewerTest, ThemeSettersNotifyEveryTimeAndOnlyLineNumbersWriteTheStore) {
  QSignalSpy lines(theme(), &AppTheme::showLineNumChanged);
  QSignalSpy mode(theme(), &AppTheme::modeChanged);
  struct Case { bool show; };
  // Each value is set twice in a row, so five calls must give five signals although only three of
  // them can change anything after the first pair of repeats is taken out.
  for (Case c : {Case{true}, Case{true}, Case{false}, Case{false}, Case{true}}) {
    theme()->setShowLineNum(c.show);
    EXPECT_EQ(theme()->showLineNum(), c.show);
    EXPECT_EQ(prefs_->getBool("showLineNum"), c.show);
  }
  EXPECT_EQ(lines.count(), 5) << "unchanged values notify too";

  theme()->setMode(ThemeMode::light);
  theme()->setMode(ThemeMode::dark);
  theme()->setMode(ThemeMode::dark);
  EXPECT_EQ(mode.count(), 3);
  EXPECT_EQ(theme()->mode(), ThemeMode::dark);
  // `setMode` leaves the store alone. Code that calls it directly must save the mode itself if it
  // is to last.
  EXPECT_FALSE(prefs_->getString("themeMode")) << "the caller writes the theme mode";
  EXPECT_EQ(theme()->searchOption(), SearchOption::JSONata);
}

// Each key under the prefix, with its kind: the theme mode as the mode's
// name, the two switches as booleans.
TEST_F(ViewerTest, PreferencesAreStoredUnderThePrefixWithTheirKinds) {
  screen()->actionThemeMode();
  output()->actionLineNumbers();
  output()->actionAlwaysOnTop(true);
  settle();
  // Writes pending changes to the file, which is then read by a second QSettings object.
  prefs_->sync();
  // Reads the file without going through Preferences, so the keys appear as they are stored,
  // prefix included.
  QSettings raw(dir_.filePath("prefs.ini"), QSettings::IniFormat);
  EXPECT_EQ(raw.allKeys().size(), 3) << raw.allKeys().join(", ").toStdString();
  struct Case { QString key; QString text; };
  // The full key names are spelled out, so a changed prefix or key fails here; settings already
  // stored under the old names would no longer be found. The values also show the starting state:
  // one toggle each led to dark and to hidden line numbers.
  for (const Case& c : {Case{"rerizavorudu_themeMode", "dark"}, Case{"rerizavorudu_showLineNum", "false"},
                        Case{"rerizavorudu_windowOnTop", "true"}}) {
    EXPECT_EQ(raw.value(c.key).toString(), c.text) << c.key.toStdString();
  }
  screen()->actionThemeMode();
  prefs_->sync();
  // `sync` also loads what has been written to the file since, so `raw` sees the second change of
  // theme.
  raw.sync();
  EXPECT_EQ(raw.value("rerizavorudu_themeMode").toString(), "light");
}

TEST_F(ViewerTest, TheWindowIsTitledOrvaneInEnglish) {
  MainWindow* window = provider_->app();
  EXPECT_EQ(window->windowTitle(), "Orvane");
  EXPECT_EQ(window->locale().language(), QLocale::English);
  EXPECT_EQ(output()->queryField()->locale().language(), QLocale::English) << "the panes inherit it";
}

TEST(CrashReportConfigs, BothBuildModesReportSilentlyWithTheSameLimits) {
  ReportParameters custom = CrashReporter::customParameters(5, "IST", "1.2.0", "7", "Linux");
  struct Case { const char* name; CrashReportConfig config; size_t customCount; };
  // The debug configuration takes no custom parameters and must hold none; the release one must
  // hold all it was given.
  const Case cases[] = {{"debug", CrashReporter::debugConfig(), 0},
                        {"release", CrashReporter::releaseConfig(custom), custom.size()}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.config.mode, ReportMode::silent) << c.name;
    EXPECT_EQ(c.config.handlers.size(), 1u) << c.name;
    EXPECT_EQ(c.config.handlerTimeout.count(), 5000) << c.name;
    EXPECT_EQ(c.config.duplicateWindow.count(), 3000) << c.name;
    EXPECT_TRUE(c.config.screenshotPath.empty()) << c.name;
    EXPECT_EQ(c.config.customParameters.size(), c.customCount) << c.name;
  }
  EXPECT_EQ(CrashReporter::debugConfig().handlers[0]->name(), "console");
  // The loop compares only the number of parameters; this compares their names and values.
  EXPECT_EQ(CrashReporter::releaseConfig(custom).customParameters, custom);
}

// A background job that throws must not leave its submitter waiting: the
// failure is reported, the job's end step runs, later jobs still run.
TEST(EvaluationWorkerFailures, AJobThatThrowsEndsLikeACancelledOne) {
  EvaluationWorker worker;
  int ended = 0;
  bool laterApplied = false;
  // No failure step is passed, so the step meant for cancelled jobs has to run in its place.
  // Without it the submitter would never learn that the job was over.
  worker.submit([](const std::atomic<bool>&) -> EvaluationWorker::Apply { throw std::runtime_error("broken job"); },
                [&] { ++ended; });
  // A job does not act on its result directly but returns a function that applies it. Were this
  // job dropped because of the one before it, its end step would fail the test.
  worker.submit([&](const std::atomic<bool>&) -> EvaluationWorker::Apply { return [&] { laterApplied = true; }; },
                [&] { ADD_FAILURE() << "the second job was not cancelled"; });
  QElapsedTimer clock;
  // The time limit turns a worker that never finishes into a failed check below instead of a
  // hanging test run.
  clock.start();
  while (worker.busy() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(worker.busy());
  // Exactly once: neither skipped nor run again.
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(laterApplied);
}

// A failure is not a cancel: the failure step alone runs, with the error's
// text, and the worker goes on with the next job.
TEST(EvaluationWorkerFailures, AFailureStepRunsInsteadOfTheCancelStep) {
  EvaluationWorker worker;
  QStringList steps;
  auto cancelled = [&] { steps << "cancelled"; };
  auto failed = [&](const std::string& what) { steps << "failed: " + QString::fromStdString(what); };
  // Applies to one job only. The first job's own body would succeed, so "failed: injected" can
  // come only from here, and the third job shows that the setting is used up.
  worker.failNextJob("injected");
  worker.submit([&](const std::atomic<bool>&) -> EvaluationWorker::Apply { return [&] { steps << "applied"; }; },
                cancelled, failed);
  // This failure comes from the job itself, and the text of its exception must reach the failure
  // step unchanged.
  worker.submit([](const std::atomic<bool>&) -> EvaluationWorker::Apply { throw std::runtime_error("broken job"); },
                cancelled, failed);
  worker.submit([&](const std::atomic<bool>&) -> EvaluationWorker::Apply { return [&] { steps << "applied"; }; },
                cancelled, failed);
  QElapsedTimer clock;
  clock.start();
  while (worker.busy() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(worker.busy());
  // The whole list is compared, which checks three things at once: the steps run in the order of
  // submission, each job has exactly one step, and "cancelled" does not appear.
  EXPECT_EQ(steps, QStringList({"failed: injected", "failed: broken job", "applied"}));
}

}  // namespace
}  // namespace orvane
