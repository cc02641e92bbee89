// The two text panes on the real window: their bars and controls, focus,
// the query field's icons, the gutter as painted beside wrapped and scrolled
// text, the measurement's line splitting and early stop, the progress bar,
// the footer strip, the switches and the tree view's background.
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <optional>

#include "app_fixture.h"
#include "code_edit.h"
#include "dialogs.h"
#include "external_data_screen.h"
#include "find_bar.h"
#include "json_tree.h"
#include "line_measure.h"

namespace orvane {
namespace {

template <class W = QWidget>
W* part(QWidget* pane, const char* name) {
  W* w = pane->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

QRect inPane(QWidget* pane, QWidget* w) { return QRect(w->mapTo(pane, QPoint(0, 0)), w->size()); }

TEST_F(ViewerTest, BarsAndTheirControls) {
  struct Height { QWidget* pane; const char* name; int height; };
  for (const Height& h : {Height{input(), "inputBar", 48}, Height{output(), "outputBar", 100},
                          Height{output(), "footer", 30}}) {
    QWidget* w = part(h.pane, h.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->height(), h.height) << h.name;
    EXPECT_EQ(w->width(), h.pane->width()) << h.name << ": as wide as the pane";
  }
  EXPECT_NE(input()->findChild<QWidget*>("other_text_field_false"), nullptr);
  EXPECT_NE(output()->findChild<QWidget*>("other_text_field_true"), nullptr);
  EXPECT_EQ(input()->findChild<QLineEdit*>("search_field"), nullptr) << "no query bar in the input pane";

  // Icon buttons are 20 to 30 px square.
  for (QWidget* pane : std::initializer_list<QWidget*>{input(), output()}) {
    for (QToolButton* b : pane->findChildren<QToolButton*>()) {
      if (b->parent() == output()->queryField()) continue;  // the field's own icons
      EXPECT_EQ(b->width(), b->height()) << b->objectName().toStdString();
      EXPECT_GE(b->width(), 20) << b->objectName().toStdString();
      EXPECT_LE(b->width(), 30) << b->objectName().toStdString();
    }
  }

  // Input bar: open on the left; copy, then clear on the right.
  QRect open = inPane(input(), part(input(), "actionOpen"));
  QRect copy = inPane(input(), part(input(), "actionCopy"));
  QRect clear = inPane(input(), part(input(), "actionClear"));
  EXPECT_LT(open.right(), input()->width() / 2);
  EXPECT_GT(copy.left(), input()->width() / 2);
  EXPECT_LT(copy.right(), clear.left());

  // Output bar: the query field, and on its right "Search" over a row of
  // view mode, copy and help.
  auto* search = part<QPushButton>(output(), "searchButton");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->text(), "Search");
  QRect field = inPane(output(), output()->queryField());
  QRect searchAt = inPane(output(), search);
  QRect mode = inPane(output(), part(output(), "actionViewMode"));
  QRect outCopy = inPane(output(), part(output(), "actionCopy"));
  QRect help = inPane(output(), part(output(), "actionHelp"));
  EXPECT_LT(field.right(), searchAt.left());
  EXPECT_LT(searchAt.bottom(), mode.top());
  EXPECT_EQ(mode.top(), outCopy.top());
  EXPECT_EQ(mode.top(), help.top());
  EXPECT_LT(mode.right(), outCopy.left());
  EXPECT_LT(outCopy.right(), help.left());
  EXPECT_GE(mode.left(), searchAt.left() - 1);
  EXPECT_LE(help.right(), searchAt.right() + 1);
}

TEST_F(ViewerTest, FocusMovesAsTheControlsSay) {
  EXPECT_EQ(QApplication::focusWidget(), input()->edit()) << "the input pane takes the focus at start";

  setInput(R"({"a": [1, 2]})");
  screen()->actionBeautify();
  settle();
  struct Case { TextPane* pane; const char* button; };
  const Case cases[] = {{input(), "actionCopy"}, {input(), "actionClear"},
                        {output(), "actionCopy"}, {output(), "actionViewMode"}};
  for (const Case& c : cases) {
    c.pane->edit()->setFocus();
    ASSERT_TRUE(c.pane->edit()->hasFocus()) << c.button;
    part<QToolButton>(c.pane, c.button)->click();
    EXPECT_FALSE(c.pane->edit()->hasFocus()) << c.button << " takes the focus from the text";
  }
}

// The single-line query field: a search icon in front, a clear icon behind
// that empties the field and shows the whole input again when clicked.
TEST_F(ViewerTest, QueryFieldIconsInFrontAndBehind) {
  setInput(R"({"a": {"b": 2}})");
  screen()->actionCompact();
  settle();
  query("a.b");
  ASSERT_EQ(output()->text(), "2");
  QLineEdit* field = output()->queryField();
  auto icon = [&](const char* name) -> QToolButton* {
    for (QToolButton* b : field->findChildren<QToolButton*>()) {
      if (b->defaultAction() && b->defaultAction()->objectName() == name) return b;
    }
    return nullptr;
  };
  QToolButton* search = icon("searchIcon");
  QToolButton* clear = icon("clearIcon");
  ASSERT_NE(search, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(search->isVisible());
  EXPECT_TRUE(clear->isVisible());
  EXPECT_LT(search->geometry().right(), field->width() / 2);
  EXPECT_GT(clear->geometry().left(), field->width() / 2);
  QTest::mouseClick(clear, Qt::LeftButton);
  settle();
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(output()->text(), R"({"a":{"b":2}})");
}

// A grab of the gutter: which pixel rows carry ink (anything that is not the
// background), left of the border.
struct GutterShot {
  QImage image;
  QColor background;
  bool inkIn(int top, int bottom) const {
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
      for (int x = 0; x < image.width() - 3; ++x) {
        if (image.pixelColor(x, y) != background) return true;
      }
    }
    return false;
  }
  QImage band(int top, int height) const { return image.copy(0, top, image.width() - 3, height); }
};

GutterShot shoot(LineNumberGutter* gutter) {
  QImage image = gutter->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Device pixels and widget pixels agree on the offscreen platform.
  return {image, image.pixelColor(1, image.height() - 1)};
}

// Where the first visual line of each shown block lies, in gutter pixels.
struct Row { int number; int top; int firstLine; int height; };
std::vector<Row> shownRows(CodeEdit* edit, LineNumberGutter* gutter) {
  std::vector<Row> rows;
  const int offset = edit->viewport()->mapTo(gutter->parentWidget(), QPoint(0, 0)).y() - gutter->y();
  for (QTextBlock b = edit->firstShownBlock(); b.isValid(); b = b.next()) {
    qreal top = edit->blockTop(b) + offset;
    if (top >= gutter->height()) break;
    QTextLine first = b.layout()->lineAt(0);
    rows.push_back({b.blockNumber() + 1, int(std::ceil(top)), int(first.height()),
                    int(b.layout()->lineCount() * first.height())});
  }
  return rows;
}

TEST_F(ViewerTest, GutterNumbersStandBesideFirstVisualLinesAndFollowTheText) {
  QStringList items;
  for (int i = 0; i < 80; ++i) {
    items << (i % 7 == 3 ? "\"" + QString("wrapped words ").repeated(30) + "\"" : QString::number(i));
  }
  setInput("[" + items.join(",") + "]");
  screen()->actionBeautify();
  settle();
  LineNumberGutter* gutter = output()->gutter();
  CodeEdit* edit = output()->edit();
  ASSERT_TRUE(gutter->isVisible());
  EXPECT_EQ(gutter->width(), 40);
  EXPECT_EQ(gutter->objectName(), "build_lineNumbers");

  auto check = [&](const char* when) {
    GutterShot shot = shoot(gutter);
    std::vector<Row> rows = shownRows(edit, gutter);
    EXPECT_GT(rows.size(), 5u) << when;
    bool sawWrapped = false;
    for (const Row& r : rows) {
      if (r.top < 0 || r.top + r.height > gutter->height()) continue;
      EXPECT_TRUE(shot.inkIn(r.top, r.top + r.firstLine)) << when << ": number " << r.number;
      if (r.height > 2 * r.firstLine) {
        sawWrapped = true;
        EXPECT_FALSE(shot.inkIn(r.top + r.firstLine + 1, r.top + r.height))
            << when << ": nothing beside the wrapped part of line " << r.number;
      }
    }
    EXPECT_TRUE(sawWrapped) << when;
    return std::pair(shot, rows);
  };
  auto [before, rowsBefore] = check("at the top");

  // Scrolling the text: the gutter goes with it, the same numbers beside
  // the same lines.
  edit->verticalScrollBar()->setValue(11);
  QApplication::processEvents();
  auto [after, rowsAfter] = check("scrolled");
  ASSERT_GT(rowsAfter.front().number, 3);
  int compared = 0;
  for (const Row& a : rowsAfter) {
    for (const Row& b : rowsBefore) {
      if (a.number != b.number || a.top < 0 || b.top < 0 || a.top + a.firstLine > gutter->height() ||
          b.top + b.firstLine > gutter->height()) {
        continue;
      }
      EXPECT_EQ(after.band(a.top, a.firstLine), before.band(b.top, b.firstLine)) << "number " << a.number;
      ++compared;
    }
  }
  EXPECT_GT(compared, 3);

  // The gutter accepts scrolling itself, and the text moves along.
  const int value = edit->verticalScrollBar()->value();
  QPoint at(20, gutter->height() / 2);
  QWheelEvent wheel(at, gutter->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(gutter, &wheel);
  QApplication::processEvents();
  EXPECT_GT(edit->verticalScrollBar()->value(), value);
  check("scrolled over the gutter");
}

// Highlighting (bold literals, coloured strings and tags) does not change
// how far a line reaches: the heights hold in every format.
TEST_F(ViewerTest, MeasuredHeightsHoldForHighlightedFormats) {
  QStringList items;
  for (int i = 0; i < 40; ++i) items << "true" << "null" << "false" << "\"s\"" << "12.5";
  setInput("{\"k\": [" + items.join(",") + "], \"w\": \"" + QString("word ").repeated(60) + "\"}");
  CodeEdit* edit = output()->edit();
  const qreal line = LineMeasure::lineHeight(edit->font());
  for (auto action : {&MainScreen::actionCompact, &MainScreen::actionToXml, &MainScreen::actionBeautify}) {
    for (bool dark : {false, true}) {
      if ((theme()->mode() == ThemeMode::dark) != dark) screen()->actionThemeMode();
      (screen()->*action)();
      settle();
      const auto& heights = output()->heights();
      ASSERT_EQ(heights.size(), edit->document()->blockCount());
      int wrapped = 0;
      for (int i = 0; i < heights.size(); ++i) {
        QTextBlock block = edit->document()->findBlockByNumber(i);
        edit->document()->documentLayout()->blockBoundingRect(block);
        EXPECT_DOUBLE_EQ(heights[i], block.layout()->lineCount() * line)
            << (dark ? "dark " : "light ") << "line " << i + 1 << ": " << block.text().left(60).toStdString();
        wrapped += block.layout()->lineCount() > 1;
      }
      if (action == &MainScreen::actionCompact) {
        EXPECT_EQ(wrapped, 1);
      }
    }
  }
}

// Numbers too wide for the gutter are scaled down to fit, not cut off.
TEST_F(ViewerTest, LongLineNumbersAreScaledIntoTheGutter) {
  setInput(R"({"n": 1})");
  screen()->actionBeautify();
  settle();
  query("[1..20000]");
  ASSERT_EQ(output()->heights().size(), 20002);
  CodeEdit* edit = output()->edit();
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
  QApplication::processEvents();
  ASSERT_GE(edit->firstShownBlock().blockNumber(), 9999) << "five-digit numbers on show";
  LineNumberGutter* gutter = output()->gutter();
  GutterShot shot = shoot(gutter);
  // Each digit is a run of inked columns: a cut-off number has fewer.
  int checked = 0;
  for (const Row& r : shownRows(edit, gutter)) {
    if (r.top < 0 || r.top + r.firstLine > gutter->height()) continue;
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < shot.image.width() - 3; ++x) {
      bool ink = false;
      for (int y = r.top; y < r.top + r.firstLine && !ink; ++y) {
        QColor c = shot.image.pixelColor(x, y);
        ink = std::abs(c.lightness() - shot.background.lightness()) > 40;
      }
      runs += ink && !inRun;
      inRun = ink;
    }
    EXPECT_EQ(runs, QString::number(r.number).size()) << "number " << r.number;
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(ViewerTest, WheelOverTheGutterScrollsALargeText) {
  setInput(R"({"n": 1})");
  screen()->actionBeautify();
  settle();
  query("[1..300000]");
  ASSERT_TRUE(output()->largeMode());
  auto* large = output()->findChild<QAbstractScrollArea*>("largeText");
  ASSERT_NE(large, nullptr);
  LineNumberGutter* gutter = output()->gutter();
  ASSERT_TRUE(gutter->isVisible());
  const QImage before = gutter->grab().toImage();
  const int value = large->verticalScrollBar()->value();
  QPoint at(20, gutter->height() / 2);
  QWheelEvent wheel(at, gutter->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(gutter, &wheel);
  QApplication::processEvents();
  EXPECT_GT(large->verticalScrollBar()->value(), value);
  EXPECT_NE(gutter->grab().toImage(), before) << "the numbers moved with the text";
}

// The measured heights are the text box's own: each logical line as many
// visual lines tall as the box wraps it into, around the wrap column, with
// tabs and with characters that are not ASCII.
TEST_F(ViewerTest, MeasuredHeightsMatchTheTextBoxAroundTheWrapColumn) {
  CodeEdit* edit = output()->edit();
  // Beautified, each string stands on a line of its own after a tab.
  const qreal tab = edit->tabStopDistance();
  const qreal advance = QFontMetricsF(edit->font()).horizontalAdvance('M');
  const int columns = int((edit->wrapWidth() - LineNumberGutter::kWidth - tab) / advance) - 3;
  QStringList items;
  for (int d = -3; d <= 3; ++d) {
    const int n = columns + d;
    for (const QString& s : {QString("x").repeated(n), QString("ab ").repeated(n / 3),
                             QString("\\t").repeated(n / 3), QString("\u00e9").repeated(n),
                             QString("\u4e2d").repeated(n / 2), QString("a\u0301").repeated(n / 2),
                             QString("x").repeated(2 * n + d)}) {
      items << "\"" + s + "\"";
      items << "[[\"" + s + "\"]]";  // three tabs in front
    }
  }
  setInput("[" + items.join(",") + "]");
  screen()->actionBeautify();
  settle();
  const auto& heights = output()->heights();
  ASSERT_EQ(heights.size(), items.size() / 2 * 6 + 2);
  const qreal line = LineMeasure::lineHeight(edit->font());
  int wrapped = 0;
  for (int i = 0; i < heights.size(); ++i) {
    QTextBlock block = edit->document()->findBlockByNumber(i);
    edit->document()->documentLayout()->blockBoundingRect(block);  // laid out even off screen
    const int shown = block.layout()->lineCount();
    EXPECT_DOUBLE_EQ(heights[i], shown * line) << "line " << i + 1 << ": " << block.text().toStdString();
    wrapped += shown > 1;
  }
  EXPECT_GT(wrapped, 10);
  EXPECT_LT(wrapped, heights.size() - 10);
}

TEST_F(ViewerTest, FooterStripIsNarrowerThanThePaneAndScrollsSideways) {
  setInput(R"({"a": 1})");
  screen()->actionBeautify();
  settle();
  auto* strip = part<QScrollArea>(output(), "footerStrip");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->width(), output()->width() - 40);
  EXPECT_EQ(inPane(output(), strip).left(), 20) << "centred";
  auto* lineNumbers = part<QCheckBox>(output(), "lineNumbersSwitch");
  auto* onTop = part<QCheckBox>(output(), "alwaysOnTopSwitch");
  auto* status = part<QLabel>(output(), "footerStatus");
  EXPECT_EQ(status->text(), output()->footerText());
  EXPECT_LT(status->geometry().right(), lineNumbers->geometry().left()) << "status on the left";
  EXPECT_EQ(onTop->geometry().left() - lineNumbers->geometry().right() - 1, 16)
      << "8 px after the switch and the always-on-top switch's own 8 px";
  EXPECT_EQ(onTop->geometry().right(), strip->viewport()->width() - 1) << "switches on the right";
  EXPECT_EQ(strip->horizontalScrollBar()->maximum(), 0) << "no scrolling while all fits";

  // Texts too large for the strip (a large system font): it scrolls sideways
  // and the last switch can still be reached.
  QFont big = onTop->font();
  big.setPointSizeF(big.pointSizeF() * 4);
  for (QCheckBox* box : {lineNumbers, onTop}) box->setFont(big);
  QApplication::processEvents();
  settle();
  EXPECT_EQ(output()->findChild<QWidget*>("footer")->height(), 30);
  ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0);
  strip->ensureWidgetVisible(onTop, 0, 0);
  const QRect shown(onTop->mapTo(strip->viewport(), QPoint(0, 0)), onTop->size());
  EXPECT_GE(shown.left(), 0);
  EXPECT_LT(shown.right(), strip->viewport()->width());
}

TEST_F(ViewerTest, LineNumbersSwitchResetsProgressThenFlipsTheSetting) {
  setInput(R"([1, 2])");
  screen()->actionBeautify();
  settle();
  viewState()->setProcessing(40);
  std::vector<std::pair<double, bool>> seen;  // progress, with showLineNum at that moment
  QObject::connect(viewState(), &ViewState::processingChanged,
                   [&](double p) { seen.push_back({p, theme()->showLineNum()}); });
  auto* box = part<QCheckBox>(output(), "lineNumbersSwitch");
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::pair(0.0, true)) << "progress back to 0 before the setting changes";
  EXPECT_FALSE(theme()->showLineNum());
  EXPECT_EQ(prefs_->getBool("showLineNum"), std::optional<bool>(false));
  settle();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(output()->gutter()->isVisible());
  EXPECT_TRUE(output()->heights().isEmpty());
}

TEST_F(ViewerTest, EachPaneKeepsItsOwnAlwaysOnTopState) {
  auto* box = part<QCheckBox>(output(), "alwaysOnTopSwitch");
  EXPECT_EQ(input()->findChild<QCheckBox*>("alwaysOnTopSwitch"), nullptr) << "only the output pane shows it";
  struct Step { bool window, output, input; std::optional<bool> stored; };
  const Step steps[] = {{true, true, false, true}, {false, false, false, false}};
  for (const Step& s : steps) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
    EXPECT_EQ(bool(provider_->app()->windowFlags() & Qt::WindowStaysOnTopHint), s.window);
    EXPECT_EQ(output()->alwaysOnTop(), s.output);
    EXPECT_EQ(input()->alwaysOnTop(), s.input) << "the input pane's copy is read at start only";
    EXPECT_EQ(box->isChecked(), s.output);
    EXPECT_EQ(prefs_->getBool("windowOnTop"), s.stored);
  }
  EXPECT_TRUE(provider_->app()->isVisible()) << "the window stays on show";
}

TEST_F(ViewerTest, ProgressBarFollowsTheMeasurement) {
  QStringList items;
  for (int i = 0; i < 700; ++i) items << QString::number(i);
  setInput("[" + items.join(",") + "]");
  auto* bar = part<QProgressBar>(output(), "measureProgress");
  ASSERT_NE(bar, nullptr);
  std::vector<std::pair<double, int>> seen;
  QObject::connect(viewState(), &ViewState::processingChanged, [&](double p) {
    seen.push_back({p, int(std::lround(double(bar->value() - bar->minimum()) /
                                       (bar->maximum() - bar->minimum()) * 100))});
  });
  screen()->actionBeautify();
  settle();
  ASSERT_EQ(seen.size(), 4u) << "after lines 200, 400, 600 and 702";
  for (const auto& [percent, shown] : seen) EXPECT_EQ(shown, std::lround(percent)) << percent;
  EXPECT_LE(bar->height(), 5);
  EXPECT_GE(bar->height(), 4);
}

TEST_F(ViewerTest, CopyButtonsOfBothPanes) {
  setInput("{\"a\": \"caf\u00e9\"}");
  screen()->actionBeautify();
  settle();
  struct Case { TextPane* pane; QString text; };
  for (const Case& c : {Case{input(), "{\"a\": \"caf\u00e9\"}"}, Case{output(), "{\n\t\"a\": \"caf\u00e9\"\n}"}}) {
    QApplication::clipboard()->clear();
    notices_.clear();
    QTest::mouseClick(part<QToolButton>(c.pane, "actionCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), c.text);
    EXPECT_EQ(noticeTexts(NoticeKind::information), QStringList({"Copied"}));
  }
}

TEST_F(ViewerTest, ViewModeButtonShowsTheModeItSwitchesFrom) {
  setInput(R"({"a": [1]})");
  screen()->actionCompact();
  settle();
  auto* button = part<QToolButton>(output(), "actionViewMode");
  auto image = [&] { return button->icon().pixmap(20, 20).toImage(); };
  const QImage code = image();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(output()->viewMode(), ViewMode::tree);
  EXPECT_TRUE(output()->treeView()->isVisible());
  const QImage tree = image();
  EXPECT_NE(tree, code);
  // Without a format the tree waits; the mode stays.
  viewState()->setAction(ActionButton::none);
  settle();
  EXPECT_EQ(output()->viewMode(), ViewMode::tree);
  EXPECT_FALSE(output()->treeView()->isVisible());
  EXPECT_TRUE(output()->edit()->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(output()->viewMode(), ViewMode::code);
  EXPECT_EQ(image(), code);
  // Both themes draw the icons in their own colour.
  screen()->actionThemeMode();
  EXPECT_NE(image(), code);
}

TEST_F(ViewerTest, OpenButtonHandsTheLoadedTextToTheInputPane) {
  setInput(R"({"old": 1})");
  screen()->actionCompact();
  settle();
  input()->edit()->setFocus();
  QString shownName;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shownName = dialog->objectName();
    emit dialog->dataReady("{\"new\": 2}");
    dialog->accept();
  });
  QTest::mouseClick(part<QToolButton>(input(), "actionOpen"), Qt::LeftButton);
  EXPECT_EQ(shownName, "external_data");
  EXPECT_EQ(input()->text(), "{\"new\": 2}");
  settle();
  EXPECT_EQ(viewState()->action(), ActionButton::compact) << "the format on show stays";
  EXPECT_EQ(output()->text(), "{\"new\":2}") << "and shows the new document";
  EXPECT_FALSE(input()->edit()->hasFocus());
  screen()->actionCompact();
  settle();
  EXPECT_EQ(output()->text(), "{\"new\":2}");
}

TEST_F(ViewerTest, HelpButtonOpensTheReference) {
  auto helpDialogs = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<HelpDialog*>(w) && w->isVisible();
    return n;
  };
  ASSERT_EQ(helpDialogs(), 0);
  QTest::mouseClick(part<QToolButton>(output(), "actionHelp"), Qt::LeftButton);
  EXPECT_EQ(helpDialogs(), 1);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<HelpDialog*>(w)) w->close();
  }
  QApplication::processEvents();
}

TEST_F(ViewerTest, TreeViewHasTheTextBackgroundInBothThemes) {
  setInput(R"({"a": [1]})");
  screen()->actionCompact();
  settle();
  output()->actionViewMode();
  ASSERT_TRUE(output()->treeView()->isVisible());
  for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    if (theme()->mode() != mode) screen()->actionThemeMode();
    QApplication::processEvents();
    // A corner of the bar above the tree, next to the expand buttons.
    QImage shot = output()->treeView()->grab().toImage();
    QColor corner = shot.pixelColor(shot.width() - 2, 2);
    EXPECT_EQ(corner, QApplication::palette().color(QPalette::Base)) << int(mode);
  }
}

// The measurement on its own: how texts split into logical lines, when the
// progress is published, and that a new format stops it.
TEST(LineMeasureSplitting, LinesProgressAndEarlyStop) {
  QFont font("DejaVu Sans Mono");
  font.setPointSizeF(10);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const qreal line = LineMeasure::lineHeight(font);
  auto lines = [](int n) { return QString("x\n").repeated(n - 1) + "x"; };
  struct Case { const char* name; QString text; int heights; std::vector<double> published; };
  const Case cases[] = {
      {"no format", QString(), 0, {}},
      {"empty text", QString(""), 0, {}},
      {"one line", "a", 1, {100}},
      {"line feeds", "a\nb\nc", 3, {100}},
      {"carriage returns", "a\rb\rc", 3, {100}},
      {"both together count once", "a\r\nb\r\nc", 3, {100}},
      {"mixed, with empty lines", "a\r\n\r\n\n\rb", 5, {100}},
      {"a last line break starts a line", "a\n", 2, {100}},
      {"exactly 200 lines", lines(200), 200, {100}},
      {"201 lines", lines(201), 201, {200.0 / 201 * 100, 100}},
      {"400 lines", lines(400), 400, {50, 100}},
  };
  for (const Case& c : cases) {
    ViewState viewState;
    viewState.setAction(ActionButton::beautify);
    std::vector<double> published;
    QObject::connect(&viewState, &ViewState::processingChanged, [&](double p) { published.push_back(p); });
    LineMeasure measure(&viewState);
    std::optional<LineHeights> heights;
    QObject::connect(&measure, &LineMeasure::finished, [&](const LineHeights& h) { heights = h; });
    measure.start(c.text, font, option, 400, ActionButton::beautify);
    while (!heights && measure.running()) QApplication::processEvents();
    ASSERT_TRUE(heights) << c.name;
    EXPECT_EQ(heights->size(), c.heights) << c.name;
    for (qsizetype i = 0; i < heights->size(); ++i) EXPECT_EQ((*heights)[i], line) << c.name;
    ASSERT_EQ(published.size(), c.published.size()) << c.name;
    for (size_t i = 0; i < published.size(); ++i) EXPECT_NEAR(published[i], c.published[i], 1e-9) << c.name;
  }

  // A new format or a divider drag before a line stops the run there: the
  // lines measured so far are the result.
  struct Stop { const char* name; std::function<void(ViewState&)> interrupt; };
  const Stop stops[] = {
      {"new format", [](ViewState& a) { a.setAction(ActionButton::compact); }},
      {"divider drag", [](ViewState& a) { a.setMovingDivider(true); }},
  };
  for (const Stop& stop : stops) {
    ViewState viewState;
    viewState.setAction(ActionButton::beautify);
    LineMeasure measure(&viewState);
    int published = 0;
    QObject::connect(&viewState, &ViewState::processingChanged, [&] {
      if (++published == 2) stop.interrupt(viewState);  // after line 400
    });
    std::optional<LineHeights> heights;
    QObject::connect(&measure, &LineMeasure::finished, [&](const LineHeights& h) { heights = h; });
    measure.start(lines(1000), font, option, 400, ActionButton::beautify);
    while (!heights && measure.running()) QApplication::processEvents();
    ASSERT_TRUE(heights) << stop.name;
    EXPECT_EQ(heights->size(), 400) << stop.name;
    EXPECT_EQ(published, 2) << stop.name;
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The colours a block is drawn with, in order.
QStringList colours(const QTextBlock& block) {
  QStringList out;
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    out << range.format.foreground().color().name();
  }
  return out;
}

QString pretty(int orders) {
  QStringList items;
  for (int i = 0; i < orders; ++i) {
    items << QString(R"({"id": %1, "name": "order %1", "paid": true, "total": %1.5})").arg(i);
  }
  return "[" + items.join(",\n") + "]";
}

// A document with tens of thousands of lines: the lines on screen are
// highlighted with the render, every other line in idle time, and a theme
// switch recolours them the same way.
TEST_F(ViewerTest, HighlightingReachesEveryLineAfterTheLinesOnScreen) {
  setInput(pretty(8000));
  screen()->actionBeautify();
  settle();
  QTextDocument* document = output()->edit()->document();
  ASSERT_GT(document->blockCount(), 40000);
  const QTextBlock first = document->findBlockByNumber(5);  // "\t\t\"total\": 0.5"
  const QTextBlock last = document->findBlockByNumber(document->blockCount() - 3);  // the last total
  const QStringList light = colours(first);
  ASSERT_EQ(light.size(), 3) << "on screen: highlighted with the render";
  ASSERT_TRUE(QTest::qWaitFor([&] { return colours(last) == light; }, 20000)) << "the idle pass ends";
  EXPECT_EQ(viewState()->action(), ActionButton::beautify) << "highlighting is not an edit";

  screen()->actionThemeMode();
  const QStringList dark = colours(first);
  EXPECT_EQ(dark.size(), 3);
  EXPECT_NE(dark, light) << "on screen: recoloured at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return colours(last) == dark; }, 20000));
}

// Turning line numbers on and off changes the gutter, not the text on show.
TEST_F(ViewerTest, LineNumbersToggleKeepsTheRenderedText) {
  setInput(pretty(200));
  screen()->actionBeautify();
  settle();
  QTextDocument* document = output()->edit()->document();
  const int revision = document->revision();
  const qsizetype lines = output()->heights().size();
  ASSERT_GT(lines, 1000);
  for (bool on : {false, true}) {
    output()->actionLineNumbers();
    settle();
    EXPECT_EQ(theme()->showLineNum(), on);
    EXPECT_EQ(output()->gutter()->isVisible(), on);
    EXPECT_EQ(output()->heights().size(), on ? lines : 0);
    EXPECT_EQ(document->revision(), revision) << "the text was not set again";
  }
}

// A text with a very long line goes to the read-only view at any size: an
// editor lays such a line out whole at every key typed in it.
TEST_F(ViewerTest, TextsWithVeryLongLinesUseTheUnwrappedView) {
  QStringList items;
  for (int i = 0; i < 4000; ++i) items << QString(R"({"id":%1,"name":"order %1"})").arg(i);
  const QString compact = "[" + items.join(",") + "]";
  ASSERT_GT(compact.size(), LargeText::kLongLineBytes);
  ASSERT_LT(compact.size(), LargeText::kLargeTextBytes);
  setInput(compact);
  EXPECT_TRUE(input()->largeMode());
  EXPECT_EQ(input()->text(), compact);
  EXPECT_TRUE(part<QLabel>(input(), "largeNote")->text().startsWith("Long lines")) ;
  screen()->actionBeautify();
  settle();
  EXPECT_FALSE(output()->largeMode()) << "its beautified lines are short";
  screen()->actionCompact();
  settle();
  EXPECT_TRUE(output()->largeMode());
  EXPECT_EQ(output()->text(), compact);
  setInput(pretty(100));
  EXPECT_FALSE(input()->largeMode());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A text replaced while it carries marks (a located JSON error, find
// matches): the marks' cursors went away inside the document's own clear,
// which then used them (heap corruption, a crash in the viewer soak).
TEST_F(ViewerTest, ReplacingAMarkedTextIsSafe) {
  struct Case {
    const char* name;
    std::function<void()> replace;
  };
  const Case cases[] = {
      {"clear", [&] { input()->actionClear(); }},
      {"paste", [&] { setInput(R"({"b": 2})"); }},
      {"large text", [&] { setInput("[" + QString("1,").repeated(1200000) + "1]"); }},
  };
  for (const Case& c : cases) {
    setInput(QString("{\"a\": [1, 2,\n") + QString("  3,\n").repeated(50) + "  x]}");
    screen()->actionBeautify();
    settle();
    ASSERT_FALSE(input()->edit()->marks(CodeEdit::MarkKind::jsonError).isEmpty()) << c.name;
    input()->findBar()->open();
    input()->findBar()->setOptions({"3"});
    settle();
    c.replace();
    settle();
    EXPECT_TRUE(input()->edit()->marks(CodeEdit::MarkKind::jsonError).isEmpty()) << c.name;
    input()->findBar()->close();
  }
}

// A key typed into the output drops the format and with it the line numbers,
// but the text stays where it is: the gutter's room is kept empty (the
// editor is not narrowed or widened, so no line wraps anew) until the pane's
// width changes anyway, or numbers come back into the same room.
TEST_F(ViewerTest, TypingIntoTheOutputLeavesTheTextWhereItIs) {
  setInput(R"({"a": [1, 2, 3], "b": "some words to wrap"})");
  screen()->actionBeautify();
  settle();
  CodeEdit* edit = output()->edit();
  ASSERT_TRUE(output()->gutter()->isVisible());
  const QRect before = edit->geometry();
  edit->setFocus();
  edit->moveCursor(QTextCursor::End);
  QTest::keyClick(edit, Qt::Key_X);
  settle();
  EXPECT_EQ(viewState()->action(), ActionButton::none);
  EXPECT_FALSE(output()->gutter()->isVisible());
  EXPECT_TRUE(output()->heights().isEmpty());
  EXPECT_FALSE(output()->footerText().startsWith("LINE"));
  EXPECT_EQ(edit->geometry(), before) << "same place and width";
  EXPECT_TRUE(edit->toPlainText().endsWith("}x"));

  screen()->actionCompact();
  settle();
  EXPECT_TRUE(output()->gutter()->isVisible());
  EXPECT_EQ(edit->geometry(), before) << "the numbers come back into their room";

  QTest::keyClick(edit, Qt::Key_Y);
  settle();
  provider_->app()->resize(provider_->app()->width() + 60, provider_->app()->height());
  settle();
  EXPECT_FALSE(output()->gutter()->isVisible());
  EXPECT_EQ(edit->geometry().left(), before.left() - LineNumberGutter::kWidth)
      << "a new width takes the room back";
}

}  // namespace
}  // namespace orvane
