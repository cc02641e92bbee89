// How the themes look where it is easy to get wrong: the text colour of the
// panes whatever the way into a theme, links and unchecked check boxes in
// the dark theme, notices that fit their banner, and the footer's figures.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeView>

#include "app_fixture.h"
#include "code_edit.h"
#include "json_tree.h"
#include "large_text_view.h"
#include "palette.h"

namespace orvane {
namespace {

using ThemeDetailsTest = ViewerTest;

// The contrast ratio of two colours (1 to 21) as the accessibility
// guidelines define it.
double contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(ThemeDetailsTest, PaneTextHasOneColourPerThemeHoweverReached) {
  auto colours = [&] {
    QApplication::processEvents();
    std::vector<QColor> seen;
    for (TextPane* pane : std::initializer_list<TextPane*>{input(), output()}) {
      seen.push_back(pane->edit()->palette().color(QPalette::Text));
      seen.push_back(pane->largeView()->palette().color(QPalette::Text));
    }
    return seen;
  };
  ASSERT_EQ(theme()->mode(), ThemeMode::light);
  const std::vector<QColor> freshLight = colours();
  screen()->actionThemeMode();
  const std::vector<QColor> dark = colours();
  screen()->actionThemeMode();
  EXPECT_EQ(colours(), freshLight) << "light after dark and back";
  // A fresh start in the dark theme gives the colour the switch gave.
  open([](Preferences& p) { p.setString("themeMode", "dark"); });
  EXPECT_EQ(colours(), dark);
  for (const QColor& c : dark) EXPECT_GT(contrast(c, input()->edit()->palette().color(QPalette::Base)), 4.5);
  for (const QColor& c : freshLight) EXPECT_GT(contrast(c, QColor("#FFFFFF")), 4.5);
}

TEST_F(ThemeDetailsTest, LinksAndUncheckedBoxesReadInTheDarkTheme) {
  screen()->actionThemeMode();
  ASSERT_EQ(theme()->mode(), ThemeMode::dark);
  QApplication::processEvents();
  const QPalette app = QApplication::palette();
  EXPECT_GT(contrast(app.color(QPalette::Link), app.color(QPalette::Window)), 4.5);
  EXPECT_GT(contrast(app.color(QPalette::LinkVisited), app.color(QPalette::Window)), 4.5);
  // Every unchecked box of the window, and one made afresh, draws an
  // outline that stands out from what is around it.
  QCheckBox fresh("Fresh");
  fresh.adjustSize();
  std::vector<QCheckBox*> boxes{&fresh};
  for (QCheckBox* box : screen()->findChildren<QCheckBox*>()) boxes.push_back(box);
  for (QCheckBox* box : boxes) {
    box->setChecked(false);
    box->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(box);
    option.state |= QStyle::State_Off;
    QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QImage image = box->grab().toImage();
    const QColor around = image.pixelColor(image.width() - 2, image.height() / 2);
    double best = 1;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
      for (int x = indicator.left(); x <= indicator.right(); ++x) {
        best = std::max(best, contrast(image.pixelColor(x, y), around));
      }
    }
    EXPECT_GT(best, 3.0) << box->text().toStdString();
  }
}

TEST_F(ThemeDetailsTest, NoticesFitTheirBanners) {
  const QString texts[] = {
      "Copied",
      "searchText " + QString(300, 'q') + " , got exception Unexpected token: !",
      "The body fetched from http://127.0.0.1:8080/" + QString(150, 'p') + "?q=" + QString(80, 'x') + " is not JSON",
      QString(5000, 'w') + " " + QString(3000, 'z'),
  };
  for (const QString& text : texts) {
    Utils::overlayWarnMessage(text);
    QApplication::processEvents();
  }
  NoticeOverlay* overlay = provider_->app()->notices();
  EXPECT_EQ(overlay->texts().size(), 4);
  EXPECT_EQ(overlay->texts().last(), texts[3]) << "the notice keeps its whole text";
  for (QFrame* banner : overlay->findChildren<QFrame*>("noticeBanner")) {
    auto* label = banner->findChild<QLabel*>("noticeText");
    ASSERT_NE(label, nullptr);
    const QRect inBanner = label->geometry();
    EXPECT_TRUE(banner->rect().contains(inBanner)) << label->text().left(40).toStdString();
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().left(40).toStdString();
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << label->text().left(40).toStdString();
    EXPECT_LE(banner->geometry().bottom(), overlay->height()) << "within the window";
  }
}

TEST_F(ThemeDetailsTest, FooterSaysWhatItsFiguresAre) {
  setInput(R"({"a": [1, 2, 3]})");
  screen()->actionBeautify();
  settle();
  auto* status = output()->findChild<QLabel*>("footerStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->text().startsWith("LINE 7, ")) << status->text().toStdString();
  const QString tip = status->toolTip();
  const QString width = QString::number(double(output()->width()), 'f', 1) + " px wide";
  for (const QString& words : {QString("7 lines of output"), width, QString("s to render")}) {
    EXPECT_TRUE(tip.contains(words)) << tip.toStdString();
  }
}

// A theme switch changes the tree's colours, not its rows: an expanded tree
// keeps every row where it was, each as tall as before, and paints in the
// new theme's base colour.
TEST_F(ThemeDetailsTest, ThemeSwitchKeepsTheExpandedTreeInPlace) {
  QString doc = "[";
  for (int i = 0; i < 300; ++i) doc += QString(i ? "," : "") + QString(R"({"n": %1, "tags": ["a", "b"]})").arg(i);
  setInput(doc + "]");
  screen()->actionBeautify();
  settle();
  output()->actionViewMode();
  output()->treeView()->expandAll();
  settle();
  QTreeView* tree = output()->treeView()->tree();
  auto rows = [tree] {
    std::vector<QRect> seen;
    for (QModelIndex at = tree->model()->index(0, 0); at.isValid(); at = tree->indexBelow(at)) {
      seen.push_back(tree->visualRect(at));
    }
    return seen;
  };
  const std::vector<QRect> before = rows();
  ASSERT_GT(before.size(), 1200u) << "every row expanded";
  for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    screen()->actionThemeMode();
    settle();
    EXPECT_EQ(theme()->mode(), mode);
    EXPECT_EQ(rows(), before);
    const QImage shot = tree->viewport()->grab().toImage();
    // The first row is on the base colour (the alternate one is every second).
    const QColor first = shot.pixelColor(shot.width() - 2, before[0].center().y());
    EXPECT_EQ(first, colour(ColourRole::base, mode)) << first.name().toStdString();
  }
}

}  // namespace
}  // namespace orvane
