// The main screen's toolbar, the tree view's menu, the divider, the help
// and version dialogs and the colours of the notice banners, on a real
// window with a preferences file of its own.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QFrame>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app_fixture.h"
#include "code_edit.h"
#include "convert/debug_log.h"
#include "dialogs.h"
#include "json_tree.h"
#include "orvane/jsonata.h"
#include "utils.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"

namespace orvane {
namespace {

template <typename Dialog>
QList<Dialog*> shownDialogs(QWidget* window) {
  QList<Dialog*> shown;
  for (Dialog* d : window->findChildren<Dialog*>()) {
    if (d->isVisible()) shown << d;
  }
  return shown;
}

// Every toolbar button by its label, clicked with the mouse.
TEST_F(ViewerTest, ToolbarButtonsDoWhatTheySay) {
  const QString savePath = dir_.filePath("saved.out");
  QString suggested;
  screen()->setSaveDialog([&](const QString& name) {
    suggested = name;
    return savePath;
  });
  auto button = [this](const char* name) {
    auto* b = screen()->findChild<QToolButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  };
  struct Case { const char* name; QString label; ActionButton action; };
  const Case formats[] = {
      {"beautify", "Beautify", ActionButton::beautify},
      {"compact", "Compact", ActionButton::compact},
      {"toXml", "To XML", ActionButton::xml},
  };
  setInput(R"({"a": [1, "x"]})");
  for (const Case& c : formats) {
    QToolButton* b = button(c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), c.label);
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
    EXPECT_EQ(viewState()->action(), c.action) << c.name;
    EXPECT_FALSE(output()->text().isEmpty()) << c.name;
  }

  EXPECT_EQ(button("save")->text(), "Save");
  QTest::mouseClick(button("save"), Qt::LeftButton);
  EXPECT_EQ(suggested, "formatter.xml");
  QFile saved(savePath);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), output()->utf8Text() + "\n");

  const ThemeMode before = theme()->mode();
  QTest::mouseClick(button("themeMode"), Qt::LeftButton);
  EXPECT_NE(theme()->mode(), before);
  EXPECT_EQ(prefs_->getString("themeMode"), AppTheme::modeName(theme()->mode()));

  // Help and version open once each, however often they are pressed.
  QWidget* window = screen()->window();
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(button("help"), Qt::LeftButton);
    QTest::mouseClick(button("version"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(shownDialogs<HelpDialog>(window).size(), 1) << press;
    EXPECT_EQ(shownDialogs<VersionDialog>(window).size(), 1) << press;
  }
  for (QDialog* d : window->findChildren<QDialog*>()) d->close();
  QApplication::processEvents();
  QTest::mouseClick(button("help"), Qt::LeftButton);
  EXPECT_EQ(shownDialogs<HelpDialog>(window).size(), 1) << "a closed dialog opens again";
}

// The usual keys: Ctrl+O opens the external data screen, Ctrl+S saves,
// F1 shows the help.
TEST_F(ViewerTest, KeysForOpenSaveAndHelp) {
  setInput(R"({"a": 1})");
  screen()->actionCompact();
  settle();
  QString suggested;
  screen()->setSaveDialog([&](const QString& name) {
    suggested = name;
    return QString();
  });
  QTest::keyClick(input()->edit(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(suggested, "formatter.json");
  QTest::keyClick(output()->queryField(), Qt::Key_F1);
  EXPECT_EQ(shownDialogs<HelpDialog>(screen()->window()).size(), 1);
  // Offscreen, the window is left inactive once a modal closes: the modal last.
  QString shown;
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = modal->objectName();
      modal->close();
    }
  });
  QTest::keyClick(input()->edit(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(shown, "external_data");
  for (QDialog* d : screen()->window()->findChildren<QDialog*>()) d->close();
  QApplication::processEvents();
}

// Only the left button drags the divider; others leave the state alone.
TEST_F(ViewerTest, OtherButtonsOnTheDividerAreNoDrag) {
  QSplitterHandle* handle = screen()->splitter()->handle(1);
  ASSERT_NE(handle, nullptr);
  int changes = 0;
  QObject::connect(viewState(), &ViewState::movingDividerChanged, [&] { ++changes; });
  for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mousePress(handle, b, Qt::NoModifier, QPoint(2, 50));
    EXPECT_FALSE(viewState()->movingDivider());
    QTest::mouseRelease(handle, b, Qt::NoModifier, QPoint(2, 50));
  }
  EXPECT_EQ(changes, 0);
}

// A drag whose release never reached the divider ends at the next move
// without the button.
TEST_F(ViewerTest, ADividerDragWithoutItsReleaseEndsAtTheNextMove) {
  QSplitterHandle* handle = screen()->splitter()->handle(1);
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
  ASSERT_TRUE(viewState()->movingDivider());
  QMouseEvent held(QEvent::MouseMove, QPointF(3, 50), handle->mapToGlobal(QPointF(3, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &held);
  EXPECT_TRUE(viewState()->movingDivider()) << "still dragging";
  QMouseEvent free(QEvent::MouseMove, QPointF(4, 50), handle->mapToGlobal(QPointF(4, 50)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &free);
  EXPECT_FALSE(viewState()->movingDivider());
}

// The tree's context menu on a row: copy its value, copy its path, or put
// the path into the query field.
TEST_F(ViewerTest, TreeMenuCopiesAndQueriesANode) {
  setInput(R"({"Account": {"first name": "Ann", "tags": ["a\tb", 2]}})");
  screen()->actionCompact();
  settle();
  output()->actionViewMode();
  ASSERT_EQ(output()->viewMode(), ViewMode::tree);
  JsonTreeView* view = output()->treeView();
  JsonTreeModel* model = view->model();
  QModelIndex account = model->index(0, 0, model->index(0, 0));
  QModelIndex firstName = model->index(0, 0, account);
  QModelIndex tags = model->index(1, 0, account);
  view->tree()->expand(account);
  view->tree()->expand(tags);
  QModelIndex tag0 = model->index(0, 0, tags);
  QApplication::processEvents();

  // Opens the menu over `at` (in the value column) and triggers `item`.
  auto choose = [&](const QModelIndex& at, const QString& item) {
    QStringList items;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* a : menu->actions()) {
        items << a->text();
        if (a->text() == item) a->trigger();
      }
      menu->close();
    });
    QRect rect = view->tree()->visualRect(at.siblingAtColumn(JsonTreeModel::ValueColumn));
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                            view->tree()->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view->tree()->viewport(), &event);
    return items;
  };

  struct Case { QModelIndex at; QString item, clipboard, query; };
  const Case cases[] = {
      {firstName, "Copy Value", "Ann", ""},
      {tags, "Copy Value", "[\n\t\"a\\tb\",\n\t2\n]", ""},
      {tag0, "Copy JSONata Path", "Account.tags[0]", ""},
      {firstName, "Copy JSONata Path", "Account.`first name`", ""},
      {firstName, "Query This Node", "", "Account.`first name`"},
  };
  for (const Case& c : cases) {
    QApplication::clipboard()->clear();
    output()->queryField()->clear();
    notices_.clear();
    QStringList items = choose(c.at, c.item);
    EXPECT_EQ(items, QStringList({"Copy Value", "Copy JSONata Path", "Query This Node"}));
    EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard) << c.item.toStdString();
    EXPECT_EQ(output()->queryField()->text(), c.query) << c.item.toStdString();
    EXPECT_EQ(noticeTexts(NoticeKind::information), c.clipboard.isEmpty() ? QStringList() : QStringList({"Copied"}));
  }
  // Ctrl+C on the current row copies its value.
  view->tree()->setCurrentIndex(tags.siblingAtColumn(JsonTreeModel::ValueColumn));
  QTest::keyClick(view->tree(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "[\n\t\"a\\tb\",\n\t2\n]");
  // The window's focus goes to the query field (the offscreen platform
  // leaves no window active once a menu closes, so ask the window).
  EXPECT_EQ(screen()->window()->focusWidget(), output()->queryField());
}

// What may be dropped on the window: local files open in the input pane;
// a folder, a missing file or a file that cannot be read is an alert and
// the input stays; links from elsewhere are not taken at all.
TEST_F(ViewerTest, DropsOnTheWindow) {
  QFile file(dir_.filePath("doc.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"dropped\": 1}");
  file.close();
  QFile locked(dir_.filePath("locked.json"));
  ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
  locked.close();
  locked.setPermissions(QFileDevice::Permissions());
  const bool canLock = !QFile(locked.fileName()).open(QIODevice::ReadOnly);  // not when run as root
  QDir(dir_.path()).mkdir("folder");
  struct Case { QList<QUrl> urls; bool taken; QString input; bool alert; };
  const QString kept = "{\"kept\": 0}";
  const QList<Case> cases = {
      {{QUrl("https://example.com/doc.json")}, false, kept, false},
      {{QUrl::fromLocalFile(dir_.filePath("folder"))}, true, kept, true},
      {{QUrl::fromLocalFile(dir_.filePath("missing.json"))}, true, kept, true},
      {{QUrl("https://example.com/a.json"), QUrl::fromLocalFile(file.fileName())}, true, "{\"dropped\": 1}", false},
  };
  for (const Case& c : cases) {
    setInput(kept);
    notices_.clear();
    QMimeData data;
    data.setUrls(c.urls);
    // Straight to the window's handlers: the offscreen platform has no drag manager.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    static_cast<QObject*>(screen())->event(&enter);
    EXPECT_EQ(enter.isAccepted(), c.taken) << c.urls.last().toString().toStdString();
    if (enter.isAccepted()) {
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      static_cast<QObject*>(screen())->event(&drop);
    }
    EXPECT_EQ(input()->text(), c.input) << c.urls.last().toString().toStdString();
    EXPECT_EQ(noticeTexts(NoticeKind::alert).size(), c.alert ? 1 : 0) << c.urls.last().toString().toStdString();
  }
  if (canLock) {
    setInput(kept);
    notices_.clear();
    EXPECT_FALSE(screen()->openFile(locked.fileName()));
    EXPECT_EQ(input()->text(), kept);
    EXPECT_EQ(noticeTexts(NoticeKind::alert).size(), 1);
  }
}

// The debug log takes a tag and says nothing in release builds.
TEST_F(ViewerTest, DebugLogIsTaggedAndSilentInRelease) {
  std::vector<std::string> lines;
  setDebugLogSink([&](const std::string& line) { lines.push_back(line); });
  setInput(R"({"a": 1})");
  screen()->actionBeautify();
  settle();
  setDebugLogSink({});
  const bool tagged = std::find(lines.begin(), lines.end(), "WayScreen: ---Beautify") != lines.end();
  if constexpr (kDebugLogEnabled) {
    EXPECT_TRUE(tagged);
  } else {
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

// A notice repeated while it is on show is shown once, as the newest.
TEST_F(ViewerTest, ARepeatedNoticeIsShownOnce) {
  NoticeOverlay* overlay = provider_->app()->notices();
  const QStringList expected[] = {{"A"}, {"A", "B"}, {"B", "A"}, {"B", "A", "A"}};
  int step = 0;
  overlay->showNotice(NoticeKind::warning, "A");
  EXPECT_EQ(overlay->texts(), expected[step++]);
  overlay->showNotice(NoticeKind::warning, "B");
  EXPECT_EQ(overlay->texts(), expected[step++]);
  overlay->showNotice(NoticeKind::warning, "A");
  EXPECT_EQ(overlay->texts(), expected[step++]);
  overlay->showNotice(NoticeKind::alert, "A");  // another kind is another notice
  EXPECT_EQ(overlay->texts(), expected[step++]);
  EXPECT_EQ(notices_.size(), 4u) << "each is still announced";
}

// Warning banners are orange, alerts red, information blue: the colour of
// the stripe at each banner's left edge as drawn.
TEST_F(ViewerTest, NoticeBannersHaveTheirColours) {
  struct Case { NoticeKind kind; int hueFrom, hueTo; };
  const Case cases[] = {
      {NoticeKind::warning, 20, 45},
      {NoticeKind::alert, -15, 10},
      {NoticeKind::information, 195, 235},
  };
  for (const Case& c : cases) {
    provider_->app()->notices()->showNotice(c.kind, "a notice");
    QApplication::processEvents();
    QList<QFrame*> banners = provider_->app()->notices()->findChildren<QFrame*>("noticeBanner");
    ASSERT_FALSE(banners.isEmpty());
    QImage image = banners.last()->grab().toImage();
    QColor stripe = image.pixelColor(2, image.height() / 2);
    int hue = stripe.hslHue() > 180 && c.hueFrom < 0 ? stripe.hslHue() - 360 : stripe.hslHue();
    EXPECT_GE(hue, c.hueFrom) << stripe.name().toStdString();
    EXPECT_LE(hue, c.hueTo) << stripe.name().toStdString();
    EXPECT_GT(stripe.hslSaturation(), 120) << stripe.name().toStdString();
  }
}

// The quick reference teaches what the engine does: every expression in its
// tables compiles, every named function exists, every example gives a value
// over a document of the shape it speaks of.
TEST(HelpDialog, ReferenceExpressionsWork) {
  const Value doc = parseJson(R"({
    "Account": {"Name": "Firefly", "Order": [
      {"OrderID": "order103", "Product": [{"Name": "Hat", "Price": 34.45, "Quantity": 2}]},
      {"OrderID": "order104", "Product": [{"Name": "Cloak", "Price": 107.99, "Quantity": 1}]}]},
    "items": [{"name": "a"}, {"name": "b"}]})");
  const QString html = HelpDialog::referenceHtml();
  static const QRegularExpression code("<code>(.*?)</code>");
  int compiled = 0, functions = 0, examples = 0;
  for (const QString& section : html.split("<h3>").mid(1)) {
    const QString title = section.left(section.indexOf("</h3>"));
    for (const auto& m : code.globalMatch(section)) {
      QString text = m.captured(1);
      text.replace("&gt;", ">").replace("&lt;", "<").replace("&quot;", "\"").replace("&amp;", "&");
      static const QRegularExpression names(R"(^(\$\w+(\(\))? ?)+$)");
      if (title.startsWith("Functions") && names.match(text).hasMatch()) {
        for (QString name : text.split(' ', Qt::SkipEmptyParts)) {
          name.remove("()");
          Jsonata fn(Utils::toString(name));
          EXPECT_EQ(fn.evaluate(doc).kind(), ValueKind::Function) << name.toStdString();
          ++functions;
        }
        continue;
      }
      try {
        Jsonata query(Utils::toString(text));
        ++compiled;
        if (title == "Examples") {
          Value result = query.evaluate(doc);
          EXPECT_FALSE(result.isNull()) << text.toStdString();
          ++examples;
        }
      } catch (const JsonataException& e) {
        ADD_FAILURE() << title.toStdString() << ": " << text.toStdString() << ": " << e.what();
      }
    }
  }
  EXPECT_GT(compiled, 15);
  EXPECT_GT(functions, 20);
  EXPECT_EQ(examples, 3);
}

}  // namespace
}  // namespace orvane
