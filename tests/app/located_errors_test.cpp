// Errors that say where they are: JSON that does not read (the notice, the
// place marked in the input until its text changes) and queries that do
// not parse (the marker and message under the query).
#include <QTextBlock>
#include <QTextCursor>

#include "app_fixture.h"
#include "code_edit.h"
#include "find_bar.h"
#include "large_text_view.h"

namespace orvane {
namespace {

using LocatedErrorsTest = ViewerTest;

TEST_F(LocatedErrorsTest, BrokenJsonIsLocatedMarkedAndScrolledTo) {
  struct Case {
    QString text;
    QString place;
    int line, column;
  } cases[] = {
      {"{\n  \"a\": [1, 2\n  \"b\": 3\n}", "line 3, column 3: Expected ',' or ']'", 3, 3},
      {"[\"caf\u00e9\", \"\U0001F600\" x]", "line 1, column 14: Expected ',' or ']'", 1, 14},
      {"{\"a\": 1,", "line 1, column 9: Unexpected end of input (unclosed object)", 1, 9},
  };
  for (const Case& c : cases) {
    setInput(c.text);
    notices_.clear();
    screen()->actionBeautify();
    settle();
    // The notice keeps its text; the reader's place follows it.
    EXPECT_EQ(noticeTexts(NoticeKind::warning), QStringList{"Invalid Json Text"});
    EXPECT_EQ(noticeTexts(NoticeKind::information), QStringList{c.place});
    ASSERT_EQ(input()->jsonProblemMark(), std::make_pair(c.line, c.column)) << c.place.toStdString();
    // The cursor stands at the place, with the line and the character marked.
    QTextCursor cursor = input()->edit()->textCursor();
    EXPECT_EQ(cursor.blockNumber() + 1, c.line);
    const auto& marks = input()->edit()->marks(CodeEdit::MarkKind::jsonError);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[1].cursor.block().blockNumber() + 1, c.line);
    EXPECT_TRUE(input()->edit()->extraSelections().size() >= 2);
  }
}

TEST_F(LocatedErrorsTest, MarkStaysUntilTheTextChanges) {
  setInput("[1, 2,, 3]");
  screen()->actionCompact();
  settle();
  ASSERT_TRUE(input()->jsonProblemMark());
  // Other actions, the theme and the find bar leave it alone.
  screen()->actionThemeMode();
  output()->queryField()->setText("$");
  output()->runSearchButton();
  settle();
  QTest::keySequence(input()->edit(), QKeySequence::Find);
  QTest::keyClick(input()->findBar()->field(), Qt::Key_Escape);
  EXPECT_EQ(input()->jsonProblemMark(), std::make_pair(1, 7));
  EXPECT_EQ(input()->edit()->marks(CodeEdit::MarkKind::jsonError).size(), 2);
  // Typing takes it away.
  input()->edit()->setFocus();
  QTest::keyClick(input()->edit(), Qt::Key_Space);
  EXPECT_FALSE(input()->jsonProblemMark());
  EXPECT_TRUE(input()->edit()->marks(CodeEdit::MarkKind::jsonError).isEmpty());
  // Good JSON gives no mark and no place.
  setInput("[1]");
  notices_.clear();
  screen()->actionBeautify();
  settle();
  EXPECT_FALSE(input()->jsonProblemMark());
  EXPECT_TRUE(noticeTexts(NoticeKind::information).isEmpty());
}

TEST_F(LocatedErrorsTest, LargeReadOnlyInputIsLocatedToo) {
  QByteArray big = "[\n";
  for (int i = 0; i < 150000; ++i) big += "\t{\"id\": " + QByteArray::number(i) + "},\n";
  big += "\t{\"id\": \u00e9}\n]";
  screen()->loadBytes(big);
  settle();
  ASSERT_TRUE(input()->largeMode());
  notices_.clear();
  screen()->actionBeautify();
  settle();
  for (int i = 0; i < 200 && noticeTexts(NoticeKind::information).isEmpty(); ++i) QTest::qWait(20);
  EXPECT_EQ(noticeTexts(NoticeKind::information),
            QStringList{"line 150002, column 9: Unexpected character '\u00e9'"});
  LargeTextView* view = input()->largeView();
  EXPECT_EQ(view->errorMarkLine(), 150001);
  EXPECT_GT(view->lineTop(150001), 0);
  EXPECT_LT(view->lineTop(150001), view->viewport()->height());
  // A new text takes the mark away.
  setInput("[1]");
  screen()->loadBytes(big);
  settle();
  EXPECT_EQ(view->errorMarkLine(), -1);
}

TEST_F(LocatedErrorsTest, QueryErrorKeepsItsMessageUntilTheQueryChanges) {
  setInput(R"({"a": [1, 2]})");
  screen()->actionCompact();
  settle();
  struct Case {
    QString query;
    QString said;  // beside the marker
    QString marked;
  } cases[] = {
      {"a!", "Unexpected token: !, at position 1", "!"},
      {"a[0", "Expected ']' before end of expression, at position 3", "\u2423"},
      {"a +", "Unexpected end of expression, at position 3", "\u2423"},
      {"$count(a) + $nothing(", "Unexpected end of expression, at position 21", "\u2423"},
  };
  for (const Case& c : cases) {
    notices_.clear();
    query(c.query);
    const QString shown = output()->queryError();
    EXPECT_TRUE(shown.contains(c.said.toHtmlEscaped())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(">" + c.marked.toHtmlEscaped() + "<")) << shown.toStdString();
    // The transient notice keeps the engine's text.
    ASSERT_EQ(noticeTexts(NoticeKind::warning).size(), 1);
    EXPECT_TRUE(noticeTexts(NoticeKind::warning)[0].startsWith("searchText " + c.query + " , got exception "));
  }
  // Other actions and focus leave the message; a changed query takes it away.
  screen()->actionBeautify();
  settle();
  screen()->actionThemeMode();
  input()->edit()->setFocus();
  output()->queryField()->setFocus();
  EXPECT_TRUE(output()->queryError().contains("Unexpected end of expression"));
  QTest::keyClick(output()->queryField(), Qt::Key_Backspace);
  EXPECT_EQ(output()->queryError(), "");
  // A long query is cut around the place, so the message keeps its room.
  query(QString(200, 'a') + " ! " + QString(200, 'b'));
  EXPECT_TRUE(output()->queryError().contains("Unexpected token: !"));
  EXPECT_LT(output()->queryError().size(), 600);
}

}  // namespace
}  // namespace orvane
