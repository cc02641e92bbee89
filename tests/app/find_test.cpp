// The find bar in both panes: counting with each toggle, moving between
// matches by key, the large read-only view, the tree filter, and patterns
// that are invalid or backtrack without end.
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeView>

#include "app_fixture.h"
#include "code_edit.h"
#include "find_bar.h"
#include "json_tree.h"
#include "large_text_view.h"
#include "text_search.h"

namespace orvane {
namespace {

class FindTest : public ViewerTest {
 protected:
  // Ctrl+F in `pane`'s text, then `pattern` typed into the bar.
  FindBar* find(TextPane* pane, QWidget* focus, const FindOptions& options) {
    focus->setFocus();
    QApplication::processEvents();
    QTest::keySequence(focus, QKeySequence::Find);
    FindBar* bar = pane->findBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());
    bar->setOptions(options);
    waitFor(bar);
    return bar;
  }
  void waitFor(FindBar* bar) {
    QElapsedTimer clock;
    clock.start();
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while ((bar->searching() || output()->treeView()->filtering()) && clock.elapsed() < 60000);
    QApplication::processEvents();
  }
  QString selected(TextPane* pane) { return pane->edit()->textCursor().selectedText(); }
};

const char* kInput = R"({"Price": 1, "price": 2, "prices": [3, "price tag"], "PRICE": "x.y", "line": "a\tpricey"})";

TEST_F(FindTest, CountsMatchesForEachToggle) {
  setInput(kInput);
  struct Case {
    FindOptions options;
    qint64 count;
  } cases[] = {
      {{"price"}, 6},                                  // case-insensitive by default
      {{"price", true}, 4},                            // match case
      {{"price", false, true}, 4},                     // whole words: not "prices", "pricey"
      {{"price", true, true}, 2},                      // both
      {{"pr.ce", false, false, false}, 0},             // a dot is literal text
      {{"pr.ce", false, false, true}, 6},              // a dot in a regex is any character
      {{"\"p\\w+\"", true, false, true}, 2},           // quoted names starting with p
      {{"x.y"}, 1},
      {{"nothing here"}, 0},
  };
  for (const Case& c : cases) {
    input()->edit()->moveCursor(QTextCursor::Start);
    FindBar* bar = find(input(), input()->edit(), c.options);
    EXPECT_EQ(bar->matchCount(), c.count) << c.options.pattern.toStdString();
    const QString expected = c.count == 0 ? QString("No matches") : QString("1 of %1").arg(c.count);
    EXPECT_EQ(bar->countText(), expected) << c.options.pattern.toStdString();
    if (c.count > 0) {
      // Every match on screen is marked, and the first is selected.
      EXPECT_EQ(input()->edit()->marks(CodeEdit::MarkKind::find).size(), c.count);
      QRegularExpression re = *findExpression(c.options, nullptr);
      EXPECT_TRUE(re.match(selected(input())).hasMatch()) << selected(input()).toStdString();
    }
  }
}

// A regular expression that matches line breaks finds matches over them in
// the editor, also across the chunks the text is searched in; ^ and $ stay
// at every line.
TEST_F(FindTest, RegexMatchesRunOverLineBreaks) {
  QStringList lines;
  for (int i = 0; i < 1000; ++i) lines << QString("\"k%1\": %1,").arg(i);
  setInput(lines.join('\n'));
  struct Case {
    QString pattern;
    qint64 count;
    QString first;  // the first match, line breaks as the editor's selection has them
  } cases[] = {
      {R"(1,\s+"k2")", 1, "1,\u2029\"k2\""},
      {R"(,\n"k)", 999, ",\u2029\"k"},
      {R"(^"k\d+": 25[56],$)", 2, "\"k255\": 255,"},   // either side of the first chunk's end
      {R"(255,\s*"k256": 256,\s*"k257")", 1, "255,\u2029\"k256\": 256,\u2029\"k257\""},
      {R"(\d+,\s"k\d+": \d+,\s"k)", 499, "0,\u2029\"k1\": 1,\u2029\"k"},  // never overlapping: lines 0-2, 2-4, ...
  };
  for (const Case& c : cases) {
    input()->edit()->moveCursor(QTextCursor::Start);
    FindBar* bar = find(input(), input()->edit(), {c.pattern, true, false, true});
    EXPECT_EQ(bar->matchCount(), c.count) << c.pattern.toStdString();
    EXPECT_EQ(selected(input()).toStdString(), c.first.toStdString()) << c.pattern.toStdString();
    // As many as one search over the whole text finds.
    qint64 whole = 0;
    for (auto it = findExpression({c.pattern, true, false, true}, nullptr)->globalMatch(input()->text());
         it.hasNext(); it.next()) {
      ++whole;
    }
    EXPECT_EQ(bar->matchCount(), whole) << c.pattern.toStdString();
    bar->close();
  }
}

// The matches of a text that has just changed are not shown on the new one:
// before the search runs again, moving and scrolling mark nothing (a place
// past the end of a shorter text is out of its range), then the new
// text's matches come.
TEST_F(FindTest, MatchesOfAChangedTextAreNotShownOnTheNewOne) {
  QStringList lines;
  for (int i = 0; i < 400; ++i) lines << QString("\"key\": %1,").arg(i);
  setInput(lines.join('\n'));
  FindBar* bar = find(input(), input()->edit(), {"key"});
  ASSERT_EQ(bar->matchCount(), 400);
  static QStringList warnings;
  warnings.clear();
  QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    warnings << m;
  });
  QTextCursor all(input()->edit()->document());
  all.select(QTextCursor::Document);
  all.insertText("key");  // as a user's paste over everything
  for (int i = 0; i < 5; ++i) bar->next();
  input()->edit()->verticalScrollBar()->setValue(input()->edit()->verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_TRUE(input()->edit()->marks(CodeEdit::MarkKind::find).isEmpty());
  waitFor(bar);
  QTest::qWait(100);
  waitFor(bar);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter("out of range").isEmpty()) << warnings.join('\n').toStdString();
  EXPECT_EQ(bar->matchCount(), 1);
  EXPECT_EQ(input()->edit()->marks(CodeEdit::MarkKind::find).size(), 1);
}

TEST_F(FindTest, EnterShiftEnterAndF3MoveBetweenMatchesAndWrap) {
  setInput("one two one three one");
  FindBar* bar = find(input(), input()->edit(), {"one"});
  ASSERT_EQ(bar->matchCount(), 3);
  auto at = [&] { return input()->edit()->textCursor().selectionStart(); };
  EXPECT_EQ(at(), 0);
  QTest::keyClick(bar->field(), Qt::Key_Return);
  EXPECT_EQ(at(), 8);
  EXPECT_EQ(bar->countText(), "2 of 3");
  QTest::keyClick(bar->field(), Qt::Key_Return);
  QTest::keyClick(bar->field(), Qt::Key_Return);  // wraps to the first
  EXPECT_EQ(at(), 0);
  QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);  // back to the last
  EXPECT_EQ(at(), 18);
  EXPECT_EQ(bar->countText(), "3 of 3");
  input()->edit()->setFocus();
  QTest::keySequence(input()->edit(), QKeySequence::FindNext);
  EXPECT_EQ(at(), 0);
  QTest::keySequence(input()->edit(), QKeySequence::FindPrevious);
  EXPECT_EQ(at(), 18);
  // Escape closes the bar and takes the marks away.
  QTest::keyClick(input()->edit(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(input()->edit()->marks(CodeEdit::MarkKind::find).isEmpty());
}

TEST_F(FindTest, OpensInThePaneWithFocusAndFollowsItsText) {
  setInput(R"({"a": "needle", "b": ["needle", "hay"]})");
  screen()->actionBeautify();
  settle();
  FindBar* bar = find(output(), output()->edit(), {"needle"});
  EXPECT_FALSE(input()->findBar()->isVisible());
  EXPECT_EQ(bar->matchCount(), 2);
  EXPECT_EQ(selected(output()), "needle");
  // A new output (a query) is searched again while the bar is open.
  query("b");
  waitFor(bar);
  EXPECT_EQ(bar->matchCount(), 1);
  // An invalid regular expression says so and finds nothing.
  bar->setOptions({"need(le", false, false, true});
  waitFor(bar);
  EXPECT_EQ(bar->countText(), "Invalid pattern");
  EXPECT_EQ(bar->matchCount(), 0);
}

TEST_F(FindTest, BacktrackingPatternLeavesTheWindowWorking) {
  // Every start of the long line makes (a+)+$ try all ways of splitting
  // the run of a's; the search runs beside the window and a new pattern
  // replaces it.
  QString line = QString(40, 'a') + "!";
  QString text;
  for (int i = 0; i < 200; ++i) text += line + "\n";
  setInput(text + "needle\n");
  FindBar* bar = input()->findBar();
  input()->edit()->setFocus();
  QTest::keySequence(input()->edit(), QKeySequence::Find);
  bar->setOptions({"(a+)+$", false, false, true});
  QApplication::processEvents();
  EXPECT_TRUE(bar->searching());
  QTest::keyClicks(input()->edit(), "x");  // the window still takes keys
  bar->setOptions({"needle"});
  waitFor(bar);
  EXPECT_EQ(bar->matchCount(), 1);
  EXPECT_EQ(selected(input()), "needle");
}

TEST_F(FindTest, LargeTextViewFindsHighlightsAndScrolls) {
  // Over the large-text threshold: the read-only view.
  QByteArray big = "[\n";
  for (int i = 0; i < 120000; ++i) big += "\t{\"id\": " + QByteArray::number(i) + ", \"name\": \"item\"},\n";
  big += "\t{\"id\": -1, \"name\": \"Zürich target\"}\n]";
  screen()->loadBytes(big);
  settle();
  ASSERT_TRUE(input()->largeMode());
  FindBar* bar = find(input(), input()->largeView(), {"zürich TARGET"});
  ASSERT_EQ(bar->matchCount(), 1);
  EXPECT_EQ(bar->countText(), "1 of 1");
  const TextMatch& m = bar->matches().front();
  EXPECT_EQ(m.line, 120001);
  EXPECT_EQ(m.column, 21);      // bytes: a tab, then {"id": -1, "name": "
  EXPECT_EQ(m.length, 14);      // ü takes two bytes
  LargeTextView* view = input()->largeView();
  EXPECT_LE(view->firstVisibleLine(), m.line);
  EXPECT_GT(view->lineTop(m.line), 0);
  EXPECT_LT(view->lineTop(m.line), view->viewport()->height());
  // Counting many matches: all are counted, the first is shown.
  bar->setOptions({"item"});
  waitFor(bar);
  EXPECT_EQ(bar->matchCount(), 120000);
  EXPECT_EQ(view->firstVisibleLine(), 0);
}

TEST_F(FindTest, TreeFilterKeepsMatchesWithTheirAncestors) {
  setInput(R"({"shop": {"name": "Corner", "items": [{"sku": "A1", "label": "apple"},
                {"sku": "B2", "label": "pear"}, {"sku": "C3", "label": "pineapple"}]},
              "apples": {"count": 2}, "other": [1, 2, 3]})");
  screen()->actionBeautify();
  settle();
  output()->actionViewMode();
  settle();
  JsonTreeView* tree = output()->treeView();
  FindBar* bar = find(output(), tree->tree(), {"apple"});
  // "apple", "pineapple" and the key "apples" (with all below it).
  EXPECT_EQ(bar->matchCount(), 3);
  JsonTreeModel* model = tree->model();
  QModelIndex root = model->index(0, 0);
  ASSERT_EQ(model->rowCount(root), 2);  // shop and apples; other is hidden
  QModelIndex shop = model->index(0, 0, root);
  EXPECT_EQ(model->data(shop, Qt::DisplayRole).toString(), "shop");
  QModelIndex items = model->index(0, 0, shop);
  EXPECT_EQ(model->data(items, Qt::DisplayRole).toString(), "items");
  ASSERT_EQ(model->rowCount(items), 2);
  // Rows keep their own index and path.
  QModelIndex third = model->index(1, 0, items);
  EXPECT_EQ(model->data(third, Qt::DisplayRole).toString(), "[2]");
  EXPECT_EQ(model->jsonataPath(third), "shop.items[2]");
  EXPECT_EQ(model->rowCount(third), 1);  // only "label"
  QModelIndex apples = model->index(1, 0, root);
  EXPECT_EQ(model->rowCount(apples), 1);  // its key matched: everything below stays
  // The first match is selected, Enter goes on to the next.
  EXPECT_EQ(model->jsonataPath(tree->tree()->currentIndex()), "shop.items[0].label");
  QTest::keyClick(bar->field(), Qt::Key_Return);
  EXPECT_EQ(model->jsonataPath(tree->tree()->currentIndex()), "shop.items[2].label");
  EXPECT_EQ(bar->countText(), "2 of 3");
  // Closing shows every row again.
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_EQ(tree->model()->rowCount(tree->model()->index(0, 0)), 3);
}

// The matches of a search of `lines`, once it is done.
std::vector<TextMatch> searchAll(std::shared_ptr<const SearchLines> lines, const QRegularExpression& expression) {
  std::vector<TextMatch> matches;
  bool done = false;
  QObject owner;
  auto search = TextSearch::start(std::move(lines), expression, &owner, [&](TextSearch::Progress& p) {
    matches.insert(matches.end(), p.batch.begin(), p.batch.end());
    done = p.done;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(done);
  return matches;
}

// A long line of the large text is searched a window at a time: the same
// matches, at the same byte columns, as one search of the whole line, also
// for matches across a window's end, characters of 2 to 4 bytes cut by a
// window, ^, \b and a look-behind at a window's start, and matches that
// would overlap.
TEST(LargeTextSearch, WindowsOfALongLineFindWhatTheWholeLineHolds) {
  QByteArray line;
  for (int i = 0; i < 120; ++i) {
    line += "{\"name\":\"Zo\xc3\xab \xf0\x9f\x98\x80 " + QByteArray::number(i) + "\",\"tag\":\"aaaa\xe2\x82\xac\"},";
  }
  const auto text = LargeText::make("start " + line + "\nsecond line " + line + " end");
  const char* patterns[] = {"\"name\"",     "Zo\u00eb \U0001F600 1", "aa",  "\\baaaa\\b",      "^\\S+",
                            "(?<=\\{)\"na", "\u20ac\"\\},\\{",       "end$", "\\d+\"\\,\"tag\"", "\U0001F600"};
  for (const char* pattern : patterns) {
    QRegularExpression expression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption);
    ASSERT_TRUE(expression.isValid()) << pattern;
    const std::vector<TextMatch> whole = searchAll(std::make_shared<LargeLines>(text, 1 << 30), expression);
    ASSERT_FALSE(whole.empty()) << pattern;
    for (qint64 window : {3, 7, 64, 1000}) {
      const std::vector<TextMatch> windowed = searchAll(std::make_shared<LargeLines>(text, window), expression);
      ASSERT_EQ(windowed.size(), whole.size()) << pattern << ", windows of " << window;
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(windowed[i].line, whole[i].line) << pattern << " " << i;
        EXPECT_EQ(windowed[i].column, whole[i].column) << pattern << " " << i;
        EXPECT_EQ(windowed[i].length, whole[i].length) << pattern << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orvane
