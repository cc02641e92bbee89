// Start-up values: crash-report parameters, platform, version dialog, the
// notices' stacking, dropping files and dragging the divider.
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSplitter>

#include "app_fixture.h"
#include "crash_report.h"
#include "dialogs.h"
#include "json_tree.h"
#include "utils.h"

namespace orvane {
namespace {

TEST(CrashReportParameters, ExactForms) {
  // Part hours are cut towards zero on both sides: 19800 seconds give 5, and -12600 give -3, not
  // -4.
  EXPECT_EQ(CrashReporter::wholeHours(5 * 3600 + 1800), 5);
  EXPECT_EQ(CrashReporter::wholeHours(-5 * 3600), -5);
  EXPECT_EQ(CrashReporter::wholeHours(-(3 * 3600 + 1800)), -3);
  ReportParameters p = CrashReporter::customParameters(-5, "EST", "1.2.0", "7", "Linux");
  // The whole set is compared, so an added or missing parameter fails too. Version and build
  // number share one entry, while the application name and "ipInfo" come from no argument.
  ReportParameters expected = {{"timeZoneOffset", "-5"}, {"timeZoneName", "EST"},
                               {"appName", "Orvane"},    {"appVersion", "1.2.0, buildNumber:7"},
                               {"platform", "Linux"},    {"ipInfo", "unknown"}};
  EXPECT_EQ(p, expected);
}

TEST(Platform, LinuxIsADesktop) {
  EXPECT_EQ(Utils::getPlatformName(), "Linux");
  EXPECT_TRUE(Utils::isDesktop());
}

TEST(VersionDialog, ShowsVersionAndBuild) {
  VersionDialog dialog;
  auto* text = dialog.findChild<QLabel*>("versionText");
  ASSERT_NE(text, nullptr);
  // The expected text is built from the same two functions the dialog offers, so a new version
  // number needs no change here; only the wording is fixed.
  EXPECT_EQ(text->text(), QString("Version %1 (build %2)").arg(VersionDialog::version(), VersionDialog::buildNumber()));
  EXPECT_FALSE(VersionDialog::version().isEmpty());
  EXPECT_TRUE(HelpDialog::referenceHtml().contains("$sum"));
}

TEST_F(ViewerTest, NoticesStackUpToALimit) {
  // The texts differ because a repeated notice would not add a banner. Six are enough only while
  // kMaxBanners is at most six.
  for (int i = 0; i < 6; ++i) Utils::overlayWarnMessage(QString("notice %1").arg(i));
  QApplication::processEvents();
  QStringList shown = provider_->app()->notices()->texts();
  EXPECT_EQ(shown.size(), NoticeOverlay::kMaxBanners);
  EXPECT_EQ(shown.last(), "notice 5");
  // The overlay lies over the window, and this attribute lets clicks through to the widgets below
  // it.
  EXPECT_TRUE(provider_->app()->notices()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ViewerTest, DroppedFileOpensInTheInputPane) {
  QString path = dir_.filePath("dropped.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"dropped\": true}");
  file.close();
  // Chosen before the drop, so that the check at the end can tell a kept format from a default
  // one.
  viewState()->setAction(ActionButton::compact);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Straight to the window's handler: the offscreen platform has no drag manager.
  static_cast<QObject*>(screen())->event(&drop);
  // Checked before settling: the input text is already replaced when the drop handler returns,
  // while the output has to be waited for.
  EXPECT_EQ(input()->text(), "{\"dropped\": true}");
  // The format on show stays and shows the dropped document.
  settle();
  EXPECT_EQ(viewState()->action(), ActionButton::compact);
  EXPECT_EQ(output()->text(), "{\"dropped\":true}");
}

TEST_F(ViewerTest, DraggingTheDividerSetsMovingDivider) {
  QSplitterHandle* handle = screen()->splitter()->handle(1);
  ASSERT_NE(handle, nullptr);
  std::vector<bool> seen;
  QObject::connect(viewState(), &ViewState::movingDividerChanged, [&](bool m) { seen.push_back(m); });
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
  EXPECT_TRUE(viewState()->movingDivider());
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
  EXPECT_FALSE(viewState()->movingDivider());
  // One change for the press and one for the release; a repeated signal with an unchanged value
  // would fail here.
  EXPECT_EQ(seen, std::vector<bool>({true, false}));
}

TEST_F(ViewerTest, ExpandAllStopsAtTheLimit) {
  QString doc = "[";
  // Each element brings an object and an inner array, so 6000 of them put 12000 expandable nodes
  // under the outer array. The test needs this to stay above kExpandLimit, so raising the limit
  // may call for a longer document.
  for (int i = 0; i < 6000; ++i) doc += QString(i ? "," : "") + "{\"a\":[1]}";
  setInput(doc + "]");
  screen()->actionCompact();
  settle();
  output()->actionViewMode();
  // The return value is the number of nodes expanded, which here must hit the limit exactly.
  EXPECT_EQ(output()->treeView()->expandAll(), JsonTreeView::kExpandLimit);
  EXPECT_TRUE(noticeTexts(NoticeKind::information).contains(
      QString("Expanded the first %1 nodes").arg(JsonTreeView::kExpandLimit)));
}

}  // namespace
}  // namespace orvane
