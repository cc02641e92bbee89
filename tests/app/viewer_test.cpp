// The viewer window end to end: format actions, queries, saving, the
// footer and line numbers, the switches and their persistence, the theme.
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include "app_fixture.h"
#include "code_edit.h"
#include "evaluation_worker.h"
#include "convert/actions.h"
#include "json_tree.h"
#include "line_measure.h"
#include "orvane/json.h"
#include "preferences_dialog.h"

namespace orvane {
namespace {

// The minimum size equals the opening size, so a later request for a smaller window has no effect.
// No format is selected at launch, which means a query result is not shown until one is chosen.
TEST_F(ViewerTest, FirstLaunchDefaults) {
  EXPECT_EQ(theme()->mode(), ThemeMode::light);
  EXPECT_TRUE(theme()->showLineNum());
  EXPECT_FALSE(output()->alwaysOnTop());
  EXPECT_EQ(viewState()->action(), ActionButton::none);
  EXPECT_EQ(provider_->app()->size(), QSize(1000, 600));
  EXPECT_EQ(provider_->app()->minimumSize(), QSize(1000, 600));
  EXPECT_EQ(output()->queryField()->placeholderText(), "Search with JSONata query");
}

// The four cases run on one window, so each starts from the centred 1000x600 state that the case
// before it had to restore. showWhenReady() must undo the state, the size and the position
// together.
TEST_F(ViewerTest, WindowLeftInAnotherStateOpensAt1000x600Centred) {
  MainWindow* window = provider_->app();
  const QRect screenArea = window->screen()->availableGeometry();
  struct Case { const char* name; void (QWidget::*show)(); };
  const Case cases[] = {{"full screen", &QWidget::showFullScreen},
                        {"maximised", &QWidget::showMaximized},
                        {"minimised", &QWidget::showMinimized},
                        {"normal", &QWidget::showNormal}};
  for (const Case& c : cases) {
    (window->*c.show)();
    // A window system may apply a state change only after the call returns. Without the wait,
    // showWhenReady() could run before the window had really left its normal state.
    QTest::qWait(20);
    window->showWhenReady();
    QTest::qWait(20);
    EXPECT_EQ(window->windowState(), Qt::WindowNoState) << c.name;
    EXPECT_EQ(window->size(), QSize(1000, 600)) << c.name;
    // manhattanLength() adds the horizontal and vertical distances, so an offset of 5 across and 3
    // down gives 8 and still passes.
    QPoint offCentre = window->frameGeometry().center() - screenArea.center();
    // Within the frame's few pixels, which the platform adds around the window.
    EXPECT_LE(offCentre.manhattanLength(), 8) << c.name;
    // QWidget::resize() is bounded by the minimum size, so asking for 400x300 gives 1000x600.
    window->resize(400, 300);
    EXPECT_EQ(window->size(), QSize(1000, 600)) << c.name << ": never smaller";
  }
}

// Only the exact text "dark" selects the dark theme. "system" and "Dark" both end as light, so the
// comparison is case-sensitive and an unknown value is not an error.
TEST_F(ViewerTest, ThemeAndLineNumbersAreReadAtStart) {
  struct Case { QString mode; ThemeMode expected; };
  for (const Case& c : {Case{"dark", ThemeMode::dark}, Case{"system", ThemeMode::light},
                        Case{"Dark", ThemeMode::light}, Case{"light", ThemeMode::light}}) {
    // The callback fills the store before the window reads it. Preferences are read at start, so
    // each case needs its own open().
    open([&](Preferences& p) {
      p.setString("themeMode", c.mode);
      p.setBool("showLineNum", false);
    });
    EXPECT_EQ(theme()->mode(), c.expected) << c.mode.toStdString();
    EXPECT_FALSE(theme()->showLineNum());
  }
}

TEST_F(ViewerTest, KeysWithoutThePrefixAreNotSeen) {
  {
    // The QSettings destructor writes pending changes to the file, so closing this block puts both
    // bare keys on disk before the window opens.
    QSettings raw(dir_.filePath("prefs.ini"), QSettings::IniFormat);
    raw.setValue("themeMode", "dark");
    raw.setValue("showLineNum", false);
  }
  open();
  EXPECT_EQ(theme()->mode(), ThemeMode::light);
  EXPECT_TRUE(theme()->showLineNum());
  QSettings raw(dir_.filePath("prefs.ini"), QSettings::IniFormat);
  // The start mode was light in spite of the bare "themeMode" key, so one toggle gives dark. It
  // must be stored under the prefixed name.
  screen()->actionThemeMode();
  // sync() makes this object pick up what was stored in the file through other objects since it
  // was opened.
  raw.sync();
  EXPECT_EQ(raw.value("rerizavorudu_themeMode").toString(), "dark");
}

// A signal from these setters means that a value was set, not that it changed. Listeners that
// count on hearing about a repeated set would break if a setter returned early on an equal value.
TEST_F(ViewerTest, NotifiersSignalEverySetEvenUnchanged) {
  QSignalSpy action(viewState(), &ViewState::actionChanged);
  QSignalSpy moving(viewState(), &ViewState::movingDividerChanged);
  QSignalSpy progress(viewState(), &ViewState::processingChanged);
  viewState()->setAction(ActionButton::none);
  viewState()->setAction(ActionButton::none);
  viewState()->setMovingDivider(false);
  viewState()->setProcessing(0);
  EXPECT_EQ(action.count(), 2);
  EXPECT_EQ(moving.count(), 1);
  EXPECT_EQ(progress.count(), 1);
  QSignalSpy mode(theme(), &AppTheme::modeChanged);
  // Light is already the mode, so this too is a set without a change, and it still signals once.
  theme()->setMode(ThemeMode::light);
  EXPECT_EQ(mode.count(), 1);
}

// The literal null parses as JSON, yet the format actions refuse it in the same way as empty,
// blank and truncated text.
TEST_F(ViewerTest, FormatActionsOnInvalidInput) {
  for (const QString& text : {QString(""), QString("   \n\t"), QString("null"), QString("{\"a\": ")}) {
    // Each text starts from a valid document shown as compact, so "format unchanged" below is
    // checked against a known format and not against what the previous text left behind.
    setInput("[1]");
    screen()->actionCompact();
    settle();
    ASSERT_EQ(output()->text(), "[1]");
    input()->setText(text);
    // Cleared after the new text is in place, so the list checked at the end holds just the
    // warnings of the three actions, one each.
    notices_.clear();
    for (auto action : {&MainScreen::actionBeautify, &MainScreen::actionCompact, &MainScreen::actionToXml}) {
      // Without this marker the output would already be empty after the first action, and the
      // later two could pass without clearing anything.
      output()->setText("old");
      (screen()->*action)();
      settle();
      EXPECT_EQ(output()->text(), "") << text.toStdString();
      EXPECT_EQ(viewState()->action(), ActionButton::compact) << "format unchanged";
    }
    EXPECT_EQ(noticeTexts(NoticeKind::warning),
              QStringList({"Invalid Json Text", "Invalid Json Text", "Invalid Json Text"}));
  }
}

TEST_F(ViewerTest, FormatActionsRenderTheInput) {
  setInput(R"({"a": [1, {}], "b": []})");
  screen()->actionBeautify();
  settle();
  EXPECT_EQ(output()->text(), "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": []\n}");
  // One height is kept for each line. The seven lines are the opening brace, "a", 1, {}, the
  // closing bracket, "b" and the closing brace; empty containers stay on one line.
  EXPECT_EQ(output()->heights().size(), 7);
  screen()->actionCompact();
  settle();
  EXPECT_EQ(output()->text(), R"({"a":[1,{}],"b":[]})");
  screen()->actionToXml();
  settle();
  EXPECT_TRUE(output()->text().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>"));

  QSignalSpy rendered(output(), &OutputPane::rendered);
  screen()->actionToXml();
  settle();
  EXPECT_EQ(rendered.count(), 1) << "pressing the same format again renders again";
}

// A measurement counts as unfinished while the progress lies strictly between 0 and 100. So 50 and
// 0.5 are set back to 0 by Beautify, 0 and 100 are left alone, and Compact and XML leave even 50
// as it is.
TEST_F(ViewerTest, OnlyBeautifyResetsAnUnfinishedMeasurement) {
  struct Case { void (MainScreen::*action)(); double before; bool reset; };
  const Case cases[] = {
      {&MainScreen::actionBeautify, 50, true},   {&MainScreen::actionBeautify, 0.5, true},
      {&MainScreen::actionBeautify, 0, false},   {&MainScreen::actionBeautify, 100, false},
      {&MainScreen::actionCompact, 50, false},   {&MainScreen::actionToXml, 50, false},
  };
  setInput(R"({"a": 1})");
  for (const Case& c : cases) {
    viewState()->setProcessing(c.before);
    // Created after the progress is set, because setProcessing() signals on each call and would
    // otherwise be counted as a reset.
    QSignalSpy progress(viewState(), &ViewState::processingChanged);
    (screen()->*c.action)();
    // The measurement itself reports only from the event loop.
    ASSERT_EQ(progress.count(), c.reset ? 1 : 0) << c.before;
    if (c.reset) {
      EXPECT_EQ(progress[0][0].toDouble(), 0.0);
    }
    // Lets the measurement started by this case finish, so that its reports do not arrive during
    // the next case and upset that count.
    settle();
  }
}

TEST_F(ViewerTest, EditingEitherPaneDropsTheFormat) {
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  ASSERT_EQ(viewState()->action(), ActionButton::compact);
  // Key events go through the text box as a user's typing does. This drops the format, whereas
  // replacing the input with setText() leaves it selected.
  QTest::keyClicks(input()->edit(), " ");
  EXPECT_EQ(viewState()->action(), ActionButton::none);
  screen()->actionCompact();
  settle();
  output()->edit()->setFocus();
  QTest::keyClicks(output()->edit(), "x");
  EXPECT_EQ(viewState()->action(), ActionButton::none);
  // Once the output is edited by hand, its text no longer stands for a computed value, so the
  // result behind it is dropped as well.
  EXPECT_TRUE(output()->currentResult().isUndefined());
}

TEST_F(ViewerTest, QueriesAndTheirEdgeCases) {
  setInput(R"({"a": {"b": [1, 2, 3]}, "n": null})");
  screen()->actionCompact();
  settle();
  query("a.b");
  EXPECT_EQ(output()->text(), "[1,2,3]");
  query("   ");  // the Search button trims: empty query shows the whole input
  EXPECT_EQ(output()->text(), R"({"a":{"b":[1,2,3]},"n":null})");
  // All four count as having no result, including "n", whose value in the input is null. The pane
  // then shows an empty JSON string, and currentResult() is that string and not undefined.
  for (const QString& none : {QString("*"), QString("  *  "), QString("missing"), QString("n")}) {
    query(none);
    EXPECT_EQ(output()->text(), "\"\"") << none.toStdString();
    EXPECT_TRUE(output()->currentResult().isString());
  }
  EXPECT_TRUE(notices_.empty());

  // A query that does not parse shows the same empty string as one without a result, but it also
  // gives a warning and an error on the query field.
  query("a.(");
  EXPECT_EQ(output()->text(), "\"\"");
  QStringList warnings = noticeTexts(NoticeKind::warning);
  // A fatal check, because the next line indexes the list.
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith("searchText a.( , got exception ")) << warnings[0].toStdString();
  EXPECT_TRUE(output()->queryError().contains("at position")) << "the field marks where";

  // With no format selected the query result is not shown; no result clears.
  viewState()->setAction(ActionButton::none);
  // The marker tells the two outcomes apart: "a.b" has a result and leaves the text alone, while
  // "missing" has none and clears it.
  output()->setText("kept");
  query("a.b");
  EXPECT_EQ(output()->text(), "kept");
  query("missing");
  EXPECT_EQ(output()->text(), "");
}

TEST_F(ViewerTest, QueryOverInputThatIsNotJson) {
  setInput("{broken");
  // The format is set directly because actionBeautify() refuses text that does not parse and would
  // leave no format selected.
  viewState()->setAction(ActionButton::beautify);
  settle();
  // Notices caused by selecting a format over broken text are dropped here. The query itself must
  // say nothing.
  notices_.clear();
  query("a");
  EXPECT_EQ(output()->text(), "\"\"");
  EXPECT_TRUE(notices_.empty());
}

// Running "b" twice in a row stores it once. Up walks from the newest entry to older ones, and
// Down past the newest gives an empty field again.
TEST_F(ViewerTest, QueryHistoryWithUpAndDown) {
  setInput(R"({"a": 1, "b": 2})");
  screen()->actionCompact();
  settle();
  query("a");
  query("b");
  query("b");
  EXPECT_EQ(output()->queryHistory(), QStringList({"a", "b"}));
  QLineEdit* field = output()->queryField();
  field->clear();
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), "b");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), "a");
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(field->text(), "b");
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(field->text(), "");
}

TEST_F(ViewerTest, LongQueryRunsOffTheUiThreadAndCancels) {
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  // The range is mapped ten times over, 30 million multiplications in all, so the query is still
  // running when the progress delay has passed.
  output()->queryField()->setText("$count([1..3000000].([1..10].($ * 2)))");
  // Started through the button handler so that the test gets control back while the query runs and
  // can look at the busy state.
  output()->runSearchButton();
  EXPECT_TRUE(output()->busy());
  QTest::qWait(OutputPane::kProgressDelayMs + 100);
  auto* cancel = output()->findChild<QPushButton*>("cancelWork");
  ASSERT_NE(cancel, nullptr);
  // Checked again after the wait: had the query finished by now, there would be nothing left to
  // cancel and the checks below would prove nothing.
  ASSERT_TRUE(output()->busy());
  EXPECT_TRUE(cancel->isVisible());
  QApplication::processEvents();  // the window keeps painting meanwhile
  cancel->click();
  settle();
  EXPECT_TRUE(noticeTexts(NoticeKind::information).contains("Query cancelled"));
  EXPECT_EQ(output()->text(), R"({"a":1})") << "a cancelled query changes nothing";
  EXPECT_FALSE(output()->busy());
}

TEST_F(ViewerTest, SaveNamesEmptyDataAndWriteFailures) {
  QStringList suggested;
  QString target = dir_.filePath("out.json");
  // The lambda holds target by reference, so assigning a new path redirects the next save without
  // installing another dialog. It also records which file name was suggested.
  screen()->setSaveDialog([&](const QString& name) {
    suggested << name;
    return target;
  });
  output()->setText("");
  screen()->actionSave();
  EXPECT_EQ(noticeTexts(NoticeKind::warning), QStringList({"Empty Data"}));
  // The empty check comes before the dialog, so the user is not asked for a name when there is
  // nothing to write.
  EXPECT_TRUE(suggested.isEmpty());

  // In the raw string the escape reaches the JSON parser as six characters. The saved file holds
  // the decoded character as the two UTF-8 bytes C3 A9.
  setInput(R"({"a": "\u00e9"})");
  screen()->actionCompact();
  settle();
  screen()->actionSave();
  screen()->actionToXml();
  settle();
  target = dir_.filePath("out.xml");
  screen()->actionSave();
  viewState()->setAction(ActionButton::none);
  target = dir_.filePath("none.json");
  screen()->actionSave();
  // The suggested ending follows the selected format at the time of saving: .xml for XML, and
  // .json for compact and for no format.
  EXPECT_EQ(suggested, QStringList({"formatter.json", "formatter.xml", "formatter.json"}));
  QFile saved(dir_.filePath("out.json"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("{\"a\":\"\xC3\xA9\"}\n")) << "ends with a line break";

  // The parent directory does not exist, so the file cannot be opened. The failure is an alert
  // that names the path, not a warning like "Empty Data".
  target = dir_.filePath("missing/dir/out.json");
  screen()->actionSave();
  QStringList alerts = noticeTexts(NoticeKind::alert);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith("Could not save " + target + ": ")) << alerts[0].toStdString();

  screen()->setSaveDialog([&](const QString& name) {
    suggested << name;
    return QString();  // cancelled: nothing is said
  });
  notices_.clear();
  screen()->actionSave();
  EXPECT_TRUE(notices_.empty());
}

// Builds a JSON array of 0 to count - 1, so numbers(3) is [0,1,2]. Beautified, a non-empty array
// takes count + 2 lines, which the tests use to choose exact line counts.
QString numbers(int count) {
  QStringList items;
  for (int i = 0; i < count; ++i) items << QString::number(i);
  return "[" + items.join(",") + "]";
}

TEST_F(ViewerTest, MeasuringPublishesProgressEvery200LinesAndAtTheEnd) {
  setInput(numbers(448));  // beautified: "[", 448 numbers, "]" = 450 lines
  QSignalSpy progress(viewState(), &ViewState::processingChanged);
  screen()->actionBeautify();
  settle();
  ASSERT_EQ(progress.count(), 3);
  EXPECT_NEAR(progress[0][0].toDouble(), 200.0 / 450 * 100, 1e-9);
  EXPECT_NEAR(progress[1][0].toDouble(), 400.0 / 450 * 100, 1e-9);
  EXPECT_DOUBLE_EQ(progress[2][0].toDouble(), 100.0);
  EXPECT_EQ(output()->heights().size(), 450);
  // The footer gives the line count, the pane's width to one decimal and the measuring time in
  // seconds to three decimals.
  QRegularExpression footer("^LINE 450, (\\d+\\.\\d)px, (\\d+\\.\\d{3})s$");
  auto match = footer.match(output()->footerText());
  ASSERT_TRUE(match.hasMatch()) << output()->footerText().toStdString();
  EXPECT_EQ(match.captured(1), QString::number(double(output()->width()), 'f', 1));
}

TEST_F(ViewerTest, FooterWithoutLineNumbersAndForEmptyOutput) {
  setInput(R"({"a": 1})");
  screen()->actionBeautify();
  settle();
  auto* lineNumbers = output()->findChild<QCheckBox*>("lineNumbersSwitch");
  ASSERT_NE(lineNumbers, nullptr);
  EXPECT_EQ(lineNumbers->text(), "Line Numbers");
  EXPECT_EQ(output()->findChild<QCheckBox*>("alwaysOnTopSwitch")->text(), "Always on Top");
  lineNumbers->click();
  settle();
  EXPECT_FALSE(theme()->showLineNum());
  EXPECT_FALSE(output()->gutter()->isVisible());
  // With line numbers off there is no line count, and the time is a plain "0s" without decimals,
  // so code that reads the footer must accept both forms.
  EXPECT_EQ(output()->footerText(), QString::number(double(output()->width()), 'f', 1) + "px, 0s");
  lineNumbers->click();
  settle();
  EXPECT_TRUE(output()->gutter()->isVisible());
  EXPECT_TRUE(output()->footerText().startsWith("LINE 3, "));

  // A format selected over empty rendered text: no gutter, no LINE part.
  viewState()->setAction(ActionButton::none);
  settle();
  EXPECT_FALSE(output()->footerText().startsWith("LINE"));
  EXPECT_FALSE(output()->gutter()->isVisible());
}

TEST_F(ViewerTest, SwitchesArePersisted) {
  output()->findChild<QCheckBox*>("lineNumbersSwitch")->click();
  output()->findChild<QCheckBox*>("alwaysOnTopSwitch")->click();
  settle();
  EXPECT_TRUE(output()->alwaysOnTop());
  EXPECT_TRUE(provider_->app()->windowFlags() & Qt::WindowStaysOnTopHint);
  // Starts again from the same store. The switches are looked up anew afterwards and not held in
  // variables across the call.
  open();
  EXPECT_FALSE(theme()->showLineNum());
  EXPECT_TRUE(output()->alwaysOnTop());
  // One stored setting drives both panes, though it was switched in the output pane.
  EXPECT_TRUE(input()->alwaysOnTop());
  EXPECT_TRUE(output()->findChild<QCheckBox*>("alwaysOnTopSwitch")->isChecked());
  EXPECT_TRUE(provider_->app()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(ViewerTest, ThemeToggleWritesThemeMode) {
  // The window is looked up at each call, so the lambda still reads the right palette after the
  // open() further down.
  auto background = [this] { return provider_->app()->palette().color(QPalette::Window); };
  EXPECT_EQ(background(), QColor(Qt::white));
  QSignalSpy mode(theme(), &AppTheme::modeChanged);
  screen()->actionThemeMode();
  EXPECT_EQ(theme()->mode(), ThemeMode::dark);
  EXPECT_EQ(prefs_->getString("themeMode"), "dark");
  EXPECT_EQ(background(), QColor(Qt::black)) << "the window background follows the mode";
  screen()->actionThemeMode();
  EXPECT_EQ(prefs_->getString("themeMode"), "light");
  EXPECT_EQ(background(), QColor(Qt::white));
  // Each toggle signals once. The count is read before open(), so the spy covers the first
  // window's theme only.
  EXPECT_EQ(mode.count(), 2);
  open([](Preferences& p) { p.setString("themeMode", "dark"); });
  EXPECT_EQ(theme()->mode(), ThemeMode::dark);
  EXPECT_EQ(background(), QColor(Qt::black));
}

// The memory budget of a query is a preference: set in the preferences
// dialog, stored under "maxMemoryMB", read again at start, and every query
// after it runs within it.
TEST_F(ViewerTest, TheMemoryPreferenceBoundsQueries) {
  setInput("[1]");
  screen()->actionCompact();
  settle();
  const QString large = "$count([1..3000000])";  // 48 MB of items
  // Run first with the default budget, to show that the later refusal comes from the lowered
  // budget and not from the query.
  query(large);
  EXPECT_EQ(output()->text(), "3000000") << "the default budget holds it";
  screen()->findChild<QToolButton*>("preferences")->click();
  // The click returns while the dialog is still open, which lets the test find its controls and
  // operate them from here.
  auto* dialog = provider_->app()->findChild<PreferencesDialog*>();
  ASSERT_TRUE(dialog);
  auto* budget = dialog->findChild<QSpinBox*>("maxMemoryMB");
  ASSERT_TRUE(budget);
  // The budget is held in bytes and shown in units of 2^20 bytes; shifting right by 20 converts
  // it.
  EXPECT_EQ(budget->value(), int(defaultMemoryBudget() >> 20));
  budget->setValue(16);
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  settle();
  EXPECT_EQ(prefs_->getInt("maxMemoryMB"), 16);
  // The message gives the budget in bytes: 16 * 1048576 = 16777216. The query needs about 48 MB,
  // three times as much.
  const QString refused = "The evaluation needs more memory than its budget of 16777216 bytes";
  query(large);
  EXPECT_TRUE(noticeTexts(NoticeKind::warning).join('|').contains(refused))
      << noticeTexts(NoticeKind::warning).join('|').toStdString();
  EXPECT_EQ(input()->text(), "[1]") << "the input stays";
  // At 16 bytes an item this needs about 1.6 MB. It also shows that a refused query leaves the
  // pane usable.
  query("$count([1..100000])");
  EXPECT_EQ(output()->text(), "100000") << "a query within the budget runs";

  open();
  setInput("[1]");
  query(large);
  // No format was chosen after this start, yet the refusal is still reported: warnings do not
  // depend on a result being shown.
  EXPECT_TRUE(noticeTexts(NoticeKind::warning).join('|').contains(refused)) << "read again at start";
}

TEST_F(ViewerTest, WrappedLinesGetTallerGutterRows) {
  QString longLine = QString("x").repeated(2000);
  setInput("[\"" + longLine + "\", 1]");
  screen()->actionBeautify();
  settle();
  const LineHeights& h = output()->heights();
  // The lines are the opening bracket, the long string, 1 and the closing bracket, so index 1 is
  // the wrapped one.
  ASSERT_EQ(h.size(), 4);
  qreal line = LineMeasure::lineHeight(output()->edit()->font());
  EXPECT_DOUBLE_EQ(h[0], line);
  EXPECT_GT(h[1], 3 * line) << "the long line wraps into several visual lines";
  // A wrapped line is a whole number of text rows high; a remainder would make the gutter drift
  // away from the text below it.
  EXPECT_DOUBLE_EQ(std::fmod(h[1], line), 0.0);
  EXPECT_DOUBLE_EQ(h[2], line);
  // The measured heights match the text box's own layout.
  QTextBlock block = output()->edit()->document()->findBlockByNumber(1);
  // Divides the height back into rows: a line measured at five row heights must be laid out by the
  // text box as five visual lines.
  EXPECT_EQ(block.layout()->lineCount(), int(h[1] / line));
}

TEST_F(ViewerTest, DividerDragHidesOutputAndStopsMeasuring) {
  setInput(numbers(3000));
  int published = 0;
  bool emptyWhileDragging = false;
  auto* pages = output()->findChild<QStackedWidget*>();
  ASSERT_NE(pages, nullptr);
  // The drag starts right after the first progress report (line 200).
  auto connection = QObject::connect(viewState(), &ViewState::processingChanged, [&] {
    if (++published == 1) {
      // Called from inside the progress signal, so the drag begins while the measurement is still
      // under way. The page is inspected straight afterwards, which requires the switch to the
      // empty box to be immediate.
      viewState()->setMovingDivider(true);
      emptyWhileDragging = pages->currentWidget()->findChildren<QWidget*>().isEmpty();
    }
  });
  screen()->actionBeautify();
  settle();
  EXPECT_EQ(published, 1) << "the measurement stopped at the next line";
  EXPECT_TRUE(emptyWhileDragging) << "the output is an empty box during the drag";
  // Disconnected before the drag ends, because the new measurement publishes its own reports.
  QObject::disconnect(connection);
  viewState()->setMovingDivider(false);
  settle();
  EXPECT_EQ(output()->heights().size(), 3002);
}

TEST_F(ViewerTest, OutputPaneStartsAfreshAfterADividerDrag) {
  setInput(R"({"a": {"b": 1}})");
  screen()->actionCompact();
  settle();
  // The query, the tree view and the switch each move the pane away from its starting state, so
  // that the reset after the drag can be seen in all three.
  query("a");
  output()->actionViewMode();
  output()->findChild<QCheckBox*>("alwaysOnTopSwitch")->click();
  ASSERT_EQ(output()->text(), R"({"b":1})");
  ASSERT_EQ(output()->viewMode(), ViewMode::tree);
  ASSERT_TRUE(output()->alwaysOnTop());

  // A notification without a drag leaves the pane as it is.
  viewState()->setMovingDivider(false);
  settle();
  EXPECT_EQ(output()->viewMode(), ViewMode::tree);
  EXPECT_EQ(output()->currentResult().asObject().size(), 1u);

  prefs_->setBool("windowOnTop", false);  // read back from the store after the drag
  // handle(1) is the divider between the first and second panes; Qt keeps handle(0) hidden.
  QSplitterHandle* handle = screen()->splitter()->handle(1);
  // Pressing and releasing without moving already counts as a drag and rebuilds the output pane's
  // state.
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
  settle();
  EXPECT_EQ(output()->viewMode(), ViewMode::code);
  EXPECT_FALSE(output()->treeView()->isVisible());
  EXPECT_EQ(output()->text(), R"({"a":{"b":1}})") << "the whole input again, in the selected format";
  EXPECT_FALSE(output()->alwaysOnTop());
  EXPECT_FALSE(output()->findChild<QCheckBox*>("alwaysOnTopSwitch")->isChecked());
  EXPECT_EQ(output()->queryField()->text(), "a") << "the query text belongs to the main screen";
  output()->actionViewMode();
  EXPECT_EQ(output()->treeView()->model()->rowCount(output()->treeView()->model()->index(0, 0)), 1);
}

TEST_F(ViewerTest, InputPaneNeverShowsLineNumbers) {
  setInput(R"({"a": 1})");
  screen()->actionBeautify();
  settle();
  // The input pane has no gutter at all, as opposed to a hidden one, so callers must expect a null
  // pointer here.
  EXPECT_EQ(input()->gutter(), nullptr);
  EXPECT_EQ(input()->findChild<QWidget*>("footer"), nullptr);
  EXPECT_NE(output()->findChild<QWidget*>("build_lineNumbers"), nullptr);
}

TEST_F(ViewerTest, ClearAndCopy) {
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  output()->actionCopy();
  EXPECT_EQ(QApplication::clipboard()->text(), R"({"a":1})");
  EXPECT_EQ(noticeTexts(NoticeKind::information), QStringList({"Copied"}));
  input()->actionClear();
  EXPECT_EQ(input()->text(), "");
  // Clearing the input also drops the format, as typing into it does.
  EXPECT_EQ(viewState()->action(), ActionButton::none);
}

TEST_F(ViewerTest, TreeViewShowsTheCurrentValue) {
  setInput(R"({"Account": {"first name": "Ann", "Order": [{"id": 1}]}})");
  screen()->actionBeautify();
  settle();
  output()->actionViewMode();
  EXPECT_EQ(output()->viewMode(), ViewMode::tree);
  ASSERT_TRUE(output()->treeView()->isVisible());
  JsonTreeModel* model = output()->treeView()->model();
  // The value itself is the single top-level row, and its members are rows beneath it. Here
  // "Account" is row 0 of the root.
  QModelIndex root = model->index(0, 0);
  QModelIndex account = model->index(0, 0, root);
  // A key that is not a plain name, here because of the space, is put in backquotes so that the
  // path can be run as a query.
  EXPECT_EQ(model->jsonataPath(model->index(0, 0, account)), "Account.`first name`");
  // Row 1 of the account is "Order" and its row 0 is the first element, which gives the zero-based
  // path Account.Order[0].
  QModelIndex order0 = model->index(0, 0, model->index(1, 0, account));
  EXPECT_EQ(model->jsonataPath(order0), "Account.Order[0]");

  emit output()->treeView()->queryRequested(model->jsonataPath(order0));
  EXPECT_EQ(output()->queryField()->text(), "Account.Order[0]");
  output()->runSearchButton();
  settle();
  EXPECT_TRUE(output()->treeView()->isVisible());
  // The tree now shows the query result {"id": 1}, whose root has one member.
  EXPECT_EQ(output()->treeView()->model()->rowCount(output()->treeView()->model()->index(0, 0)), 1);

  viewState()->setAction(ActionButton::none);
  settle();
  EXPECT_FALSE(output()->treeView()->isVisible()) << "the tree needs a format";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Writes exactly the text Compact would produce, without spaces or a final line break, so that
// input and output can be equal byte for byte. Changing the layout here would break the sharing
// tests. For i = 100 the total is 3.5.
QByteArray largeDocument(int orders) {
  QByteArray doc = "[";
  for (int i = 0; i < orders; ++i) {
    if (i) doc += ",";
    doc += "{\"id\":" + QByteArray::number(i) + ",\"customer\":\"customer number " + QByteArray::number(i) +
           "\",\"total\":" + QByteArray::number(i % 97) + ".5,\"tags\":[\"a\",\"b\"]}";
  }
  return doc + "]";
}

// An output that comes out as a text already held is that text, not a copy:
// Compact of a compact file and the empty query share the input's text, and
// a format rendered again (here after the format was dropped, its text left
// on show) shares the text on show.
TEST_F(ViewerTest, AnOutputEqualToAHeldTextSharesIt) {
  const QByteArray doc = largeDocument(40000);
  // Checks the premise first: if the generated text were not what Compact writes, there would be
  // no equal text to share.
  ASSERT_EQ(renderText(parseJson(doc.toStdString()), ActionButton::compact), doc.toStdString());
  openDocument(doc, "compact.json");
  ASSERT_TRUE(input()->largeMode());
  // QByteArray shares its buffer between copies, and reading through constData() does not detach
  // it. Equal pointers therefore mean one buffer, not just equal contents.
  const char* inputBytes = input()->utf8Text().constData();

  screen()->actionCompact();
  settle();
  ASSERT_TRUE(output()->largeMode());
  EXPECT_EQ(output()->utf8Text().constData(), inputBytes);
  // Puts another result on show in between, so the empty query has to find the input's text again
  // and cannot simply keep what was there.
  query("$count($)");
  EXPECT_EQ(output()->text(), "40000");
  query("");
  ASSERT_TRUE(output()->utf8Text() == doc);
  EXPECT_EQ(output()->utf8Text().constData(), inputBytes);

  screen()->actionBeautify();
  settle();
  // This copy keeps the buffer alive. Otherwise it could be freed and a new one placed at the same
  // address, which would make the pointer comparison below meaningless.
  const QByteArray pretty = output()->utf8Text();
  ASSERT_EQ(pretty.toStdString(), renderText(parseJson(doc.toStdString()), ActionButton::beautify));
  viewState()->setAction(ActionButton::none);
  settle();
  screen()->actionBeautify();
  settle();
  EXPECT_TRUE(output()->utf8Text() == pretty);
  EXPECT_EQ(output()->utf8Text().constData(), pretty.constData());

  // Copy Value of the root in the tree is the text on show.
  output()->actionViewMode();
  JsonTreeView* tree = output()->treeView();
  tree->copyValue(tree->model()->index(0, 0));
  // Copying goes on after copyValue() returns, so this polls, for 2000 waits of 5 ms or about 10
  // seconds at most.
  for (int i = 0; i < 2000 && tree->copying(); ++i) QTest::qWait(5);
  ASSERT_FALSE(tree->copying());
  const QByteArray copied = QApplication::clipboard()->mimeData()->data("text/plain");
  EXPECT_TRUE(copied == pretty);
  EXPECT_EQ(copied.constData(), pretty.constData());
}

TEST_F(ViewerTest, LargeTextsUseTheUnwrappedView) {
  QByteArray doc = largeDocument(40000);
  ASSERT_GT(doc.size(), LargeText::kLargeTextBytes);
  openDocument(doc, "large.json");
  EXPECT_TRUE(input()->largeMode());
  EXPECT_EQ(input()->utf8Text(), doc);

  screen()->actionBeautify();
  settle();
  ASSERT_TRUE(output()->largeMode());
  // The text has no final line break, so there is one more line than there are breaks.
  const qsizetype lines = output()->utf8Text().count('\n') + 1;
  EXPECT_EQ(output()->heights().size(), lines);
  EXPECT_TRUE(output()->footerText().startsWith(QString("LINE %1, ").arg(lines)));
  EXPECT_TRUE(output()->gutter()->isVisible());

  // The view is chosen anew for each output: a short result of a large input goes back to the
  // ordinary text box.
  query("$count($)");
  EXPECT_FALSE(output()->largeMode());
  EXPECT_EQ(output()->text(), "40000");
  query("$[0].customer");
  EXPECT_EQ(output()->text(), "\"customer number 0\"");

  query("");
  screen()->actionCompact();
  settle();
  EXPECT_EQ(output()->utf8Text(), doc);
  QString target = dir_.filePath("saved.json");
  screen()->setSaveDialog([&](const QString&) { return target; });
  screen()->actionSave();
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The line break at the end is added on saving; it is not part of the text in the pane.
  EXPECT_EQ(saved.readAll(), doc + "\n");

  input()->actionClear();
  EXPECT_FALSE(input()->largeMode());
  EXPECT_EQ(input()->text(), "");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(ViewerTest, LargeQueryResultsOfASmallInput) {
  setInput(R"({"n": 1})");
  screen()->actionBeautify();
  settle();
  // The size of the result decides, not that of the input: 300000 numbers and two brackets make
  // 300002 lines.
  query("[1..300000]");
  EXPECT_TRUE(output()->largeMode());
  EXPECT_EQ(output()->heights().size(), 300002);
  EXPECT_TRUE(output()->utf8Text().startsWith("[\n\t1,\n\t2,"));
  query("n");
  EXPECT_FALSE(output()->largeMode());
  EXPECT_EQ(output()->text(), "1");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The cached input of the first document is let go when the second is
// opened; what follows works on the second only.
TEST_F(ViewerTest, ADocumentOpenedOverAnotherReplacesTheCachedInput) {
  openDocument(largeDocument(40000));
  screen()->actionBeautify();
  settle();
  output()->actionViewMode();
  query("$count($)");
  output()->actionViewMode();
  EXPECT_EQ(output()->text(), "40000");

  const QByteArray second = largeDocument(30000);
  openDocument(second);
  screen()->actionBeautify();
  settle();
  EXPECT_EQ(output()->utf8Text().toStdString(), renderText(parseJson(second.toStdString()), ActionButton::beautify));
  // The two documents differ in length, so an answer of 40000 would mean that the first one was
  // still cached.
  query("$count($)");
  EXPECT_EQ(output()->text(), "30000");
  query("$[29999].id");
  EXPECT_EQ(output()->text(), "29999");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Objects nested `depth` deep, {"a": {"a": ... 1}}: a small document whose
// indented forms are huge (each line starts with its depth).
QString nested(int depth) {
  // nested(2) gives {"a": {"a": 1}}. At depth 3000 this is about 21 thousand characters, but its
  // beautified form has about 9 million tabs, since the indentation grows with the square of the
  // depth.
  QString doc;
  for (int i = 0; i < depth; ++i) doc += "{\"a\": ";
  doc += "1";
  for (int i = 0; i < depth; ++i) doc += "}";
  return doc;
}

// Writing a huge text would hold the window; it is written on the worker,
// with progress and Cancel, though the input is small. Small texts are
// still written at once.
TEST_F(ViewerTest, AHugeTextOfASmallDocumentIsWrittenOnTheWorker) {
  const QString doc = nested(3000);
  // The input alone is small enough to be handled at once, so being busy below can only come from
  // the size of the text to be written.
  ASSERT_LT(doc.size(), OutputPipeline::kInlineLimit);
  setInput(doc);
  struct Case { const char* name; void (MainScreen::*action)(); QByteArray start; };
  const Case cases[] = {{"beautify", &MainScreen::actionBeautify, "{\n\t\"a\": {\n\t\t\"a\": {"},
                        {"xml", &MainScreen::actionToXml, "<a>\n  <a>\n    <a>"}};
  for (const Case& c : cases) {
    viewState()->setAction(ActionButton::none);
    (screen()->*c.action)();
    // Checked before settle(), while the work is still with the worker; text written at once would
    // leave the pane idle here.
    EXPECT_TRUE(output()->busy()) << c.name;
    settle();
    EXPECT_FALSE(output()->busy()) << c.name;
    ASSERT_TRUE(output()->largeMode()) << c.name;
    // Searches near the start instead of at it, because the XML form has a declaration before the
    // nested elements.
    EXPECT_TRUE(output()->utf8Text().left(200).contains(c.start)) << c.name << ": " << output()->utf8Text().left(60).toStdString();
  }
  // Compact has no indentation: the text is as small as the input.
  viewState()->setAction(ActionButton::none);
  screen()->actionCompact();
  EXPECT_FALSE(output()->busy());
  // Neither the key nor the value contains a space, so removing the spaces gives the compact form.
  // There is no settle() before this check: the text must already be there.
  EXPECT_EQ(output()->text(), QString(doc).remove(' '));

  setInput(R"({"a": [1, {}], "b": []})");
  screen()->actionBeautify();
  EXPECT_FALSE(output()->busy()) << "small texts are written at once";
  EXPECT_EQ(output()->text(), "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": []\n}");
}

// Work that fails on the worker (here made to fail) is said to have
// failed, not to have been cancelled; the pane is free for the next work.
TEST_F(ViewerTest, FailedBackgroundWorkIsNotReportedAsCancelled) {
  EvaluationWorker* worker = provider_->context().worker;
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  // Arms a single failure: the next job fails with this message and the one after it runs
  // normally, as the repeated query below shows.
  worker->failNextJob("no memory left");
  query("a");
  EXPECT_FALSE(output()->busy());
  EXPECT_FALSE(noticeTexts(NoticeKind::information).contains("Query cancelled"));
  EXPECT_TRUE(noticeTexts(NoticeKind::warning).contains("searchText a , got error no memory left"))
      << noticeTexts(NoticeKind::warning).join('|').toStdString();
  EXPECT_EQ(output()->text(), "\"\"") << "as for a query without a result";
  query("a");
  EXPECT_EQ(output()->text(), "1");

  // The deep document makes formatting run on the worker, where the armed failure can reach it; a
  // small text would be written without a job.
  setInput(nested(3000));
  worker->failNextJob("no memory left");
  screen()->actionBeautify();
  ASSERT_TRUE(output()->busy());
  settle();
  EXPECT_FALSE(output()->busy());
  EXPECT_FALSE(noticeTexts(NoticeKind::information).contains("Cancelled"));
  EXPECT_TRUE(noticeTexts(NoticeKind::alert).contains("Formatting failed"))
      << noticeTexts(NoticeKind::alert).join('|').toStdString();
  // The text could not be written, so the format is dropped and not left selected over an output
  // that does not match it.
  EXPECT_EQ(viewState()->action(), ActionButton::none);
  EXPECT_FALSE(output()->findChild<QPushButton*>("cancelWork")->isVisible());
  screen()->actionBeautify();
  settle();
  EXPECT_TRUE(output()->largeMode());
  EXPECT_TRUE(output()->utf8Text().startsWith("{\n\t\"a\": {"));

  // An input too large to read at once is read on the worker.
  QString many = "[1";
  // Gives 100001 elements in 300003 characters, which puts the input itself above the inline
  // limit.
  for (int i = 0; i < 100000; ++i) many += ",\n1";
  setInput(many + "]");
  ASSERT_GT(many.size(), OutputPipeline::kInlineLimit);
  worker->failNextJob("no memory left");
  screen()->actionCompact();
  settle();
  EXPECT_FALSE(output()->busy());
  EXPECT_TRUE(noticeTexts(NoticeKind::alert).contains("Reading the input failed"))
      << noticeTexts(NoticeKind::alert).join('|').toStdString();
  EXPECT_EQ(viewState()->action(), ActionButton::none) << "the format is not taken";
  // The failure leaves nothing behind that blocks the same input: the next action reads it and
  // takes its format.
  screen()->actionBeautify();
  settle();
  EXPECT_EQ(viewState()->action(), ActionButton::beautify);
  EXPECT_TRUE(output()->utf8Text().startsWith("[\n\t1,\n\t1,"));
}

// Query This Node runs the path it builds, and Copy JSONata Path copies
// that path, also for keys with backticks, quotes and line breaks.
TEST_F(ViewerTest, QueryThisNodeRunsItsPathForAwkwardKeys) {
  // The JSON parser decodes the escapes, so the keys hold a real quote and a real line break,
  // besides the backtick that JSONata itself uses for quoting names.
  setInput(R"({"a`b": {"say \"hi\"": [1, {"line\nbreak": "found"}]}})");
  screen()->actionCompact();
  settle();
  output()->actionViewMode();
  JsonTreeView* tree = output()->treeView();
  JsonTreeModel* model = tree->model();
  // Read from the inside out: the root, its only key, the key with the quotes, then the second
  // array element. The display text is checked before going one level deeper.
  QModelIndex node = model->index(1, 0, model->index(0, 0, model->index(0, 0, model->index(0, 0))));
  ASSERT_EQ(model->data(node, Qt::DisplayRole).toString(), "[1]");
  node = model->index(0, 0, node);
  tree->copyPath(node);
  const QString path = QApplication::clipboard()->text();
  EXPECT_EQ(path, model->jsonataPath(node));
  emit tree->queryRequested(path);
  settle();
  EXPECT_EQ(output()->queryField()->text(), path);
  // No warning means that the quoted path parsed; the value found at the end shows that it also
  // led to the right node.
  EXPECT_TRUE(noticeTexts(NoticeKind::warning).isEmpty()) << noticeTexts(NoticeKind::warning).join('|').toStdString();
  output()->actionViewMode();
  EXPECT_EQ(output()->text(), "\"found\"");
}

}  // namespace
}  // namespace orvane
